#include "app/command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QStringList>

namespace qelvu {
namespace {

constexpr char kUsage[] = "Usage: qelvu [options] [FILE_OR_URL...]\n";

// The options every Qt program takes for the toolkit (QGuiApplication's and QApplication's),
// with one dash or two; those of the first list take a value, as the next argument or after
// '='. The application object removes them before the program sees its arguments.
constexpr const char* kToolkitOptionsWithValue[] = {"platform",
                                                    "platformpluginpath",
                                                    "platformtheme",
                                                    "plugin",
                                                    "qwindowgeometry",
                                                    "geometry",
                                                    "qwindowicon",
                                                    "icon",
                                                    "qwindowtitle",
                                                    "title",
                                                    "session",
                                                    "display",
                                                    "name",
                                                    "style",
                                                    "stylesheet",
                                                    "qmljsdebugger"};
constexpr const char* kToolkitFlags[] = {"reverse", "widgetcount", "nograb",
                                         "dograb",  "sync",        "testability"};

// The toolkit's option `argument` names, without dashes and value; "" for any other argument.
std::string ToolkitOption(const std::string& argument, bool& with_value, bool& value_attached) {
  if (!argument.starts_with('-') || argument == "-" || argument == "--") return {};
  std::string name = argument.substr(argument.starts_with("--") ? 2 : 1);
  const size_t equals = name.find('=');
  value_attached = equals != std::string::npos;
  name = name.substr(0, equals);
  for (const char* option : kToolkitOptionsWithValue) {
    if (name == option) {
      with_value = true;
      return name;
    }
  }
  for (const char* option : kToolkitFlags) {
    if (name == option && !value_attached) {
      with_value = false;
      return name;
    }
  }
  return {};
}

}  // namespace

std::vector<std::string> WithoutToolkitOptions(const std::vector<std::string>& arguments) {
  std::vector<std::string> kept;
  for (size_t i = 0; i < arguments.size(); ++i) {
    // The program's name, and everything from "--" on, is never an option.
    if (i > 0 && arguments[i] == "--") {
      kept.insert(kept.end(), arguments.begin() + static_cast<ptrdiff_t>(i), arguments.end());
      break;
    }
    bool with_value = false;
    bool value_attached = false;
    if (i == 0 || ToolkitOption(arguments[i], with_value, value_attached).empty()) {
      kept.push_back(arguments[i]);
    } else if (with_value && !value_attached) {
      ++i;
    }
  }
  return kept;
}

TCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  QStringList list;
  for (const std::string& argument : arguments) list << QString::fromLocal8Bit(argument);
  QCoreApplication::setApplicationName(QStringLiteral("qelvu"));
  QCoreApplication::setApplicationVersion(QStringLiteral(QELVU_VERSION));
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Qelvu network TV: a channel directory site and M3U/M3U8 playlists."));
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption version = parser.addVersionOption();
  parser.addPositionalArgument(
      QStringLiteral("FILE_OR_URL"),
      QStringLiteral("M3U/M3U8 playlists (files or http/https URLs) to add to the channel "
                     "sources and load at once."),
      QStringLiteral("[FILE_OR_URL...]"));

  TCommandLine command;
  if (!parser.parse(list)) {
    command.action = TCommandLine::TAction::FailAndExit;
    command.text = "qelvu: " + parser.errorText().toStdString() + "\n" + kUsage +
                   "Try 'qelvu --help' for more information.\n";
  } else if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
    // --help-all, which the help option brings along, must not start the window either.
    command.action = TCommandLine::TAction::PrintAndExit;
    // Before the application exists Qt knows no program name and writes a placeholder.
    command.text = parser.helpText()
                       .replace(QStringLiteral("<executable_name>"), QStringLiteral("qelvu"))
                       .toStdString();
  } else if (parser.isSet(version)) {
    command.action = TCommandLine::TAction::PrintAndExit;
    command.text = "qelvu " QELVU_VERSION "\n";
  } else {
    for (const QString& given : parser.positionalArguments()) {
      command.playlists.push_back(given.toLocal8Bit().toStdString());
    }
  }
  return command;
}

}  // namespace qelvu
