// The player page's texts: every text its script shows goes through t("…"), which looks it up in
// the table the program serves as texts.js, translated into the interface's language. The
// source texts are listed here so that the translation tools find them. Any thread.
#pragma once

#include <QByteArray>
#include <span>

namespace qelvu {

// Every text the page's script passes to t("…"), as written there (UTF-8).
std::span<const char* const> PlayerPageTexts();

// texts.js: a script that sets window.QELVU_TEXTS to an object mapping each of PlayerPageTexts
// to its translation in the interface's language.
QByteArray PlayerTextsScript();

}  // namespace qelvu
