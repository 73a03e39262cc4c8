// shelvix_gui's own command line, and the window it starts with a
// catalogue handed over by a file manager.
#include "start_arguments.h"

#include <QtTest>
#include <string>
#include <vector>

#include "main_window.h"

using namespace shelvix::gui;

namespace {

// A parse as one line: "help", "version", "error: ..." or "window CATALOGUE".
QString shown(const StartArguments& parsed) {
  switch (parsed.kind) {
    case StartArguments::Help:
      return QStringLiteral("help");
    case StartArguments::Version:
      return QStringLiteral("version");
    case StartArguments::Error:
      return QStringLiteral("error: ") + parsed.error;
    case StartArguments::Window:
      break;
  }
  // With no catalogue the line is "window " with its trailing space, which is why the tables below
  // expect that space.
  return QStringLiteral("window ") + parsed.catalogue;
}

}  // namespace

class StartArgumentsTest : public QObject {
  Q_OBJECT

 private slots:
  // The first of the two options found decides, so "--version" before "-h" gives version. The
  // search ends at "--", "--he" does not stand for "--help", and "-style" is passed over without
  // an error. A catalogue name is not reported at this stage: {"cat.dat"} still gives an empty
  // catalogue.
  void early_arguments_find_help_and_version_anywhere_before_the_end_of_options() {
    const struct {
      std::vector<std::string> arguments;
      const char* parsed;
    } cases[] = {
        {{}, "window "},
        {{"cat.dat"}, "window "},
        {{"-h"}, "help"},
        {{"cat.dat", "--help"}, "help"},
        {{"--version", "-h"}, "version"},
        {{"-style", "fusion", "--version"}, "version"},
        {{"--", "--help"}, "window "},
        {{"--he"}, "window "},
    };
    for (const auto& c : cases) QCOMPARE(shown(early_arguments(c.arguments)), QString::fromLatin1(c.parsed));
  }

  // A lone "-" counts as a catalogue name, and after "--" so does "-cat.yaml". The error for too
  // many names lists those after the first: of a.dat, b.dat and c.dat it reports "b.dat c.dat".
  void what_qt_leaves_is_one_catalogue_at_most() {
    const struct {
      QStringList arguments;
      const char* parsed;
    } cases[] = {
        {{}, "window "},
        {{"/home/u/Software Lists/msx1_cart.xml"}, "window /home/u/Software Lists/msx1_cart.xml"},
        {{"-"}, "window -"},
        {{"--", "-cat.yaml"}, "window -cat.yaml"},
        {{"-x"}, "error: unrecognized option: -x"},
        {{"cat.yaml", "--long-names"}, "error: unrecognized option: --long-names"},
        {{"a.dat", "b.dat", "c.dat"}, "error: unrecognized arguments: b.dat c.dat"},
    };
    for (const auto& c : cases) QCOMPARE(shown(parse_start_arguments(c.arguments)), QString::fromLatin1(c.parsed));
  }

  void a_catalogue_given_is_the_one_the_run_loads() {
    MainWindow window;
    // Checked before the call as well, so that the path found afterwards can only come from
    // start_with_catalogue().
    QVERIFY(window.set_options().catalogue_path().empty());
    start_with_catalogue(window, QStringLiteral("/tmp/mine.dat"));
    QCOMPARE(window.set_options().catalogue_path(), std::string("/tmp/mine.dat"));
    QVERIFY(window.controls().database->isEnabled());
  }
};

QTEST_MAIN(StartArgumentsTest)
#include "start_arguments_test.moc"
