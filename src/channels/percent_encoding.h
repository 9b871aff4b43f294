// Percent-encoding of an address's parts, byte for byte, through Qt's own: one rule for every
// place that puts a name, a user or a password into an address or reads one back.
#pragma once

#include <QByteArray>
#include <string>
#include <string_view>

namespace qelvu {

// Every byte but the unreserved ones (letters, digits, "-._~") as "%XX".
inline std::string PercentEncoded(std::string_view text) {
  return QByteArray(text.data(), static_cast<qsizetype>(text.size()))
      .toPercentEncoding()
      .toStdString();
}

// "%XX" escapes decoded; anything else as it stands.
inline std::string PercentDecoded(std::string_view text) {
  return QByteArray::fromPercentEncoding(
             QByteArray(text.data(), static_cast<qsizetype>(text.size())))
      .toStdString();
}

}  // namespace qelvu
