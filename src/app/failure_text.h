// What went wrong on the network, in the interface's language, wherever the window tells it:
// a source that could not be read (status pane, sources dialog, start page) and the channel
// check's reasons (tree, line menu).
//
// The HTTP client's failures keep their own fixed messages ("Socket Error # 11001\r\nHost not
// found.", "HTTP/1.1 404 Not Found"), which tools and logs print; the window words them from
// the failure's class and code instead ("找不到服务器", "服务器返回 404"), as they word what a
// provider's panel said of an account ("服务商拒绝了账号或密码"). The check keeps its
// reasons in its results file in its own words, so those are worded from their text. Pure;
// the texts follow the translators installed, so call on the window's thread.
#pragma once

#include <QCoreApplication>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace qelvu {

class ENetException;
struct TProviderAccountInfo;

class TFailureText {
  Q_DECLARE_TR_FUNCTIONS(TFailureText)

 public:
  // A failure of the HTTP client as the user reads it (UTF-8).
  static std::string Of(const ENetException& failure);
  // The HTTP client's or a provider account's failure held in `failure`, worded as Of does;
  // nullopt when it holds none (or another kind of failure, whose own text then stands).
  static std::optional<std::string> OfStored(const std::exception_ptr& failure);
  // What a provider's panel says of an account that it let in: "有效期至 2027-01-01，最多 1
  // 个连接".
  static std::string OfAccount(const TProviderAccountInfo& account);
  // One of the channel check's reasons ("HTTP 404 Not Found", "segment: connection refused") as
  // the user reads it; a reason it does not know is shown as a network failure with its text.
  static std::string OfCheck(std::string_view reason);
};

}  // namespace qelvu
