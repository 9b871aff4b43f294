// The window logic keeps its texts as UTF-8 std::string; its translations come as QString. These
// two carry a text across. Any thread.
#pragma once

#include <QString>
#include <string>

namespace qelvu {

inline QString Qt8(const std::string& utf8) { return QString::fromStdString(utf8); }
inline std::string Utf8(const QString& text) { return text.toStdString(); }

}  // namespace qelvu
