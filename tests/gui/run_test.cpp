// A press of Rename: the guard, the half-second batches of the log, the
// order and completeness of the lines, the catalogue error, the source
// directory's trailing separator, the completion after an error that
// escapes the engine, and closing the window during a run.
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/args.h"
#include "engine/collection_report.h"
#include "log_batch.h"
#include "main_window.h"
#include "run_status.h"

using namespace shelvix;
using namespace shelvix::gui;
using namespace std::chrono_literals;

namespace {

// Lets a fake engine on the worker thread wait for the test, one step at a
// time. Shared, so that it outlives a test that failed half-way.
class Gate {
 public:
  void pass() {
    std::lock_guard lock(mutex_);
    ++permits_;
    cv_.notify_all();
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return open_ || permits_ > 0; });
    if (!open_) --permits_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int permits_ = 0;
  bool open_ = false;
};

// Opens the gate when the test ends, before the window waits for its worker.
struct OpenOnExit {
  std::shared_ptr<Gate> gate;
  ~OpenOnExit() { gate->open(); }
};

// A clock that the test (or a fake engine) moves by hand.
struct ManualClock {
  std::shared_ptr<std::atomic<std::int64_t>> ms = std::make_shared<std::atomic<std::int64_t>>(0);
  Clock clock() const {
    return [ms = ms] { return TimePoint{} + std::chrono::milliseconds(ms->load()); };
  }
  void set(std::int64_t value) const { *ms = value; }
};

// What a fake engine logs: each text is a file of that name that is not in
// the catalogue, whose line is "not in database: " and the text.
using LogSink = std::function<void(std::string_view name)>;

FileEvent unknown_file(std::string_view name) {
  FileEvent event;
  event.kind = FileEvent::Kind::NotInCatalogue;
  event.name = name;
  return event;
}

// A fake engine from a function of the inputs that the test cares about;
// its counts stay empty.
template <class Body>
auto fake_engine(Body body) {
  return [body = std::move(body)](const std::vector<std::string>& dirs, const EventSink& on_file, const Args& args,
                                  const Catalogue& catalogue, std::stop_token stop, Prefetch*) mutable {
    const LogSink log = [&on_file](std::string_view name) { on_file(unknown_file(name)); };
    body(dirs, log, args, catalogue, std::move(stop));
    return RunSummary{};
  };
}

// The real engine, each file's event held back by `delay` and counted in
// `events`, so that a run lasts while the test acts on it.
auto slowed_real_engine(std::atomic<int>& events, std::chrono::milliseconds delay) {
  return [&events, delay, real = RunHooks().main_rename](const std::vector<std::string>& dirs, const EventSink& on_file,
                                                         const Args& args, const Catalogue& catalogue,
                                                         std::stop_token stop, Prefetch* prefetched) {
    return real(
        dirs,
        [&](const FileEvent& event) {
          ++events;
          std::this_thread::sleep_for(delay);
          on_file(event);
        },
        args, catalogue, stop, prefetched);
  };
}

// Lines written to standard output, from whichever thread.
struct Stdout {
  std::mutex mutex;
  QStringList lines;
  std::function<bool(std::string_view)> sink() {
    return [this](std::string_view line) {
      std::lock_guard lock(mutex);
      lines << QString::fromStdString(std::string(line));
      return true;
    };
  }
  QStringList taken() {
    std::lock_guard lock(mutex);
    return lines;
  }
};

// What the "Done" box saw each time it opened.
struct DoneBoxes {
  QStringList log_at_open;      // the log area's text when the box opened
  QStringList outcome_at_open;  // what the box said under its text
  MainWindow* window = nullptr;
  std::function<void(QWidget*, const QString&)> hook() {
    return [this](QWidget*, const QString& outcome) {
      log_at_open << (window->controls().log ? window->controls().log->toPlainText() : QString());
      outcome_at_open << outcome;
    };
  }
};

struct Fixture {
  Stdout out;
  DoneBoxes done;
  ManualClock time;
  WindowHooks hooks;
  Fixture() {
    hooks.run.open_database = [](const std::string&, unsigned) { return Catalogue{}; };
    hooks.run.main_rename = fake_engine(
        [](const std::vector<std::string>&, const LogSink&, const Args&, const Catalogue&, std::stop_token) {});
    hooks.run.write_stdout = out.sink();
    hooks.run.clock = time.clock();
    hooks.show_done = done.hook();
    hooks.available_area = [] { return QRect(0, 0, 1920, 1080); };
  }
  std::unique_ptr<MainWindow> window() {
    auto w = std::make_unique<MainWindow>(hooks);
    done.window = w.get();
    return w;
  }
};

QString log_text(const MainWindow& w) {
  return w.controls().log ? w.controls().log->toPlainText() : QString();
}

void set_field(PathField* field, const QString& text) {
  field->line_edit()->setText(text);
}

bool wait_until_idle(MainWindow& w) {
  return QTest::qWaitFor([&] { return !w.run_control().is_rename_running(); }, 10000);
}

void write_file(const QString& path, const QByteArray& content) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(content);
}

QString read_text(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("(unreadable)");
}

// Every file below `root` by its path relative to it, with its content:
// a tree compared by name and content in one assertion.
QMap<QString, QByteArray> tree_of(const QString& root) {
  QMap<QString, QByteArray> files;
  QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    QFile file(path);
    files.insert(QDir(root).relativeFilePath(path), file.open(QIODevice::ReadOnly) ? file.readAll() : "(unreadable)");
  }
  return files;
}

QString sha1_hex(const QByteArray& content) {
  return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex());
}

// A tree with one file of each kind and the user catalogue that knows
// three of them: a.bin gets renamed, KNOWN2.ROM has its name already,
// b.bin is unknown and c.bin's entry has no Name.
struct KnownTree {
  QTemporaryDir tmp;
  KnownTree() {
    QDir(tmp.path()).mkpath("roms/sub");
    write_file(tmp.filePath("roms/sub/a.bin"), "cartridge A");
    write_file(tmp.filePath("roms/KNOWN2.ROM"), "cartridge B");
    write_file(tmp.filePath("roms/b.bin"), "something else");
    write_file(tmp.filePath("roms/c.bin"), "cartridge C");
    write_file(tmp.filePath("user.yaml"),
               "- Folder longname: ~/T\n  Folder name: ~/T\n  Files:\n"
               "  - Name: GAME.ROM\n    sha1: " +
                   sha1_hex("cartridge A").toLatin1() +
                   "\n  - Name: KNOWN2.ROM\n    sha1: " + sha1_hex("cartridge B").toLatin1() +
                   "\n  - Longname: No short name\n    sha1: " + sha1_hex("cartridge C").toLatin1() + "\n");
  }
  QString catalogue() const { return tmp.filePath("user.yaml"); }
  QString roms() const { return tmp.filePath("roms"); }
};

// The real loader and engine, with the fixture's clock and sinks.
void use_the_real_engine(Fixture& f) {
  f.hooks.run.open_database = RunHooks().open_database;
  f.hooks.run.main_rename = RunHooks().main_rename;
}

void set_catalogue_and_source(MainWindow& w, const KnownTree& tree) {
  w.controls().usealtdb->setChecked(true);
  set_field(w.controls().database, tree.catalogue());
  set_field(w.controls().source, tree.roms());
}

}  // namespace

class RunTest : public QObject {
  Q_OBJECT

 private slots:
  // On the window: a line reaches the log on the timer, half a second at
  // most after it came, without waiting for a newer one; the rest comes in
  // the final flush, which is done before the "Done" box opens.
  void log_fills_on_the_timer_and_the_final_flush_comes_before_done() {
    Fixture f;
    auto gate = std::make_shared<Gate>();
    std::atomic<int> sent{0};
    f.hooks.run.main_rename = fake_engine([gate, &sent](const std::vector<std::string>&, const LogSink& log,
                                                        const Args&, const Catalogue&, std::stop_token) {
      log("first");
      sent = 1;
      gate->wait();
      log("second");
      log("third");
      sent = 3;
      gate->wait();
      log("last");
    });
    auto w = f.window();
    OpenOnExit open{gate};

    w->button_press_rename();
    QTRY_COMPARE(log_text(*w), QStringLiteral("not in database: first\n"));
    gate->pass();
    QTRY_COMPARE(sent.load(), 3);
    QTRY_COMPARE(log_text(*w), QStringLiteral("not in database: first\nnot in database: second\n"
                                              "not in database: third\n"));
    QVERIFY(f.done.log_at_open.isEmpty());
    gate->pass();
    QVERIFY(wait_until_idle(*w));
    QCOMPARE(f.done.log_at_open, QStringList{"not in database: first\nnot in database: second\n"
                                             "not in database: third\nnot in database: last\n"});
    QCOMPARE(f.out.taken(), (QStringList{"not in database: first", "not in database: second", "not in database: third",
                                         "not in database: last"}));
  }

  // The catalogue loads on the worker: the window goes on taking events
  // while a slow catalogue loads, and Stop during the load ends the run
  // before its first file.
  void catalogue_loads_on_the_worker() {
    Fixture f;
    auto gate = std::make_shared<Gate>();
    std::atomic<bool> loading{false};
    std::thread::id loaded_on;
    f.hooks.run.open_database = [&](const std::string&, unsigned) {
      loaded_on = std::this_thread::get_id();
      loading = true;
      gate->wait();
      return Catalogue{};
    };
    f.hooks.run.main_rename = RunHooks().main_rename;
    QTemporaryDir tmp;
    write_file(tmp.filePath("a.bin"), "a");
    auto w = f.window();
    OpenOnExit open{gate};
    set_field(w->controls().source, tmp.path());
    w->button_press_rename();
    QTRY_VERIFY(loading.load());
    QVERIFY(w->run_control().is_rename_running());
    QTest::qWait(20);  // the window takes events meanwhile
    QTest::mouseClick(w->controls().stop, Qt::LeftButton);
    gate->pass();
    QVERIFY(wait_until_idle(*w));
    QVERIFY(loaded_on != std::this_thread::get_id());
    QCOMPARE(f.done.log_at_open, QStringList{QString::fromLatin1(STOPPED_LINE.data(), STOPPED_LINE.size()) + "\n"});
    QCOMPARE(f.done.outcome_at_open,
             QStringList{"Stopped after 0:00: 0 files handled: 0 found, 0 renamed, 0 not in the catalogue, 0 already "
                         "named, 0 name taken, 0 errors."});
  }

  // A fast engine on the real clock: every line reaches standard output and
  // the log area exactly once and in order, over several runs.
  void every_line_arrives_once_and_in_order() {
    Fixture f;
    f.hooks.run.clock = std::chrono::steady_clock::now;
    constexpr int LINES = 20000;
    f.hooks.run.main_rename = fake_engine(
        [](const std::vector<std::string>&, const LogSink& log, const Args&, const Catalogue&, std::stop_token) {
          const auto start = std::chrono::steady_clock::now();
          for (int i = 0; i < LINES; ++i) {
            log("line " + std::to_string(i));
            // Spread over more than a second, so that several batches form.
            if (i % 1000 == 0) std::this_thread::sleep_until(start + std::chrono::milliseconds(i / 1000 * 70));
          }
        });
    auto w = f.window();
    QString expected;
    QStringList expected_lines;
    for (int i = 0; i < LINES; ++i) {
      expected += QStringLiteral("not in database: line %1\n").arg(i);
      expected_lines << QStringLiteral("not in database: line %1").arg(i);
    }
    for (int run = 1; run <= 2; ++run) {
      w->button_press_rename();
      QVERIFY(wait_until_idle(*w));
      QCOMPARE(f.done.log_at_open.size(), run);
      QVERIFY(f.done.log_at_open.last() == expected);
      QVERIFY(log_text(*w) == expected);
    }
    QCOMPARE(f.out.taken(), expected_lines + expected_lines);
  }

  // A real test run over thousands of files in a tree of several levels,
  // slowed so that its lines come in several batches: the log at the "Done"
  // box, and standard output, hold exactly the command line's lines for the
  // same tree, in its order.
  void log_of_a_large_run_is_the_command_line_s() {
    QTemporaryDir tmp;
    const QStringList dirs{"roms", "roms/a", "roms/a/deep", "roms/b"};
    for (const QString& dir : dirs) QVERIFY(QDir(tmp.path()).mkpath(dir));
    QByteArray catalogue = "- Folder name: ~/T\n  Files:\n";
    constexpr int FILES = 3000;
    for (int i = 0; i < FILES; ++i) {
      const QByteArray content = "cartridge " + QByteArray::number(i);
      write_file(tmp.filePath(QStringLiteral("%1/f%2.bin").arg(dirs[i % dirs.size()]).arg(i)), content);
      // Every seventh known, so that found and unknown lines mix.
      if (i % 7 == 0)
        catalogue += "  - Name: G" + QByteArray::number(i) + ".ROM\n    sha1: " + sha1_hex(content).toLatin1() + "\n";
    }
    write_file(tmp.filePath("user.yaml"), catalogue);

    QProcess cli;
    cli.start(QStringLiteral(SHELVIX_BIN), {"-t", "-d", tmp.filePath("user.yaml"), tmp.filePath("roms")});
    QVERIFY(cli.waitForFinished(60000));
    const QString expected = QString::fromUtf8(cli.readAllStandardOutput());
    QCOMPARE(expected.count(QLatin1Char('\n')), FILES);

    Fixture f;
    f.hooks.run = RunHooks();
    f.hooks.run.write_stdout = f.out.sink();
    f.hooks.show_done = f.done.hook();
    // A pause every hundred files: over a second in all, several batches.
    std::atomic<int> events{0};
    f.hooks.run.main_rename = [&events, real = RunHooks().main_rename](
                                  const std::vector<std::string>& dirs, const EventSink& on_file, const Args& args,
                                  const Catalogue& catalogue, std::stop_token stop, Prefetch* prefetched) {
      return real(
          dirs,
          [&](const FileEvent& event) {
            if (++events % 100 == 0) std::this_thread::sleep_for(40ms);
            on_file(event);
          },
          args, catalogue, stop, prefetched);
    };
    auto w = f.window();
    w->controls().testrun->setChecked(true);
    w->controls().usealtdb->setChecked(true);
    set_field(w->controls().database, tmp.filePath("user.yaml"));
    set_field(w->controls().source, tmp.filePath("roms"));
    w->button_press_rename();
    QVERIFY(QTest::qWaitFor([&] { return !w->run_control().is_rename_running(); }, 60000));
    QCOMPARE(f.done.log_at_open.size(), 1);
    QVERIFY2(f.done.log_at_open.last() == expected, "the window's log differs from the command line's lines");
    QVERIFY(f.out.taken().join(QLatin1Char('\n')) + QLatin1Char('\n') == expected);
  }

  // A press during a run changes nothing: no second run, no new settings,
  // the log keeps growing. The press after the run clears the log and runs
  // with the settings then in the window.
  void press_during_a_run_is_ignored() {
    Fixture f;
    auto gate = std::make_shared<Gate>();
    std::atomic<int> runs{0};
    f.hooks.run.main_rename = fake_engine([gate, &runs](const std::vector<std::string>& dirs, const LogSink& log,
                                                        const Args& args, const Catalogue&, std::stop_token) {
      const int run = ++runs;
      log("run " + std::to_string(run) + " in " + dirs.at(0) + (args.long_names ? " long" : " short"));
      gate->wait();
    });
    int loads = 0;
    f.hooks.run.open_database = [&loads](const std::string&, unsigned) {
      ++loads;
      return Catalogue{};
    };
    auto w = f.window();
    OpenOnExit open{gate};
    f.time.set(10000);  // every line goes at once
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    set_field(w->controls().source, "first");

    QTest::mouseClick(w->controls().rename, Qt::LeftButton);
    QTRY_COMPARE(log_text(*w), QStringLiteral("not in database: run 1 in first short\n"));
    w->controls().longnames->setChecked(true);
    set_field(w->controls().source, "second");
    QTest::mouseClick(w->controls().rename, Qt::LeftButton);
    w->button_press_rename();
    QCOMPARE(loads, 1);
    QCOMPARE(runs.load(), 1);
    QCOMPARE(w->run_control().request().args.long_names, false);
    QCOMPARE(log_text(*w), QStringLiteral("not in database: run 1 in first short\n"));

    gate->pass();
    QVERIFY(wait_until_idle(*w));
    QCOMPARE(f.done.log_at_open.size(), 1);

    f.time.set(20000);
    QTest::mouseClick(w->controls().rename, Qt::LeftButton);
    QTRY_COMPARE(log_text(*w), QStringLiteral("not in database: run 2 in second long\n"));
    gate->pass();
    QVERIFY(wait_until_idle(*w));
    QCOMPARE(loads, 2);
    QCOMPARE(f.done.log_at_open,
             (QStringList{"not in database: run 1 in first short\n", "not in database: run 2 in second long\n"}));
  }

  // A failed load: the cleared log and standard output get the one line,
  // no engine runs, the "Done" box opens, and the next press is accepted.
  void catalogue_error() {
    Fixture f;
    int engine_runs = 0;
    f.hooks.run.main_rename = fake_engine(
        [&](const std::vector<std::string>&, const LogSink& log, const Args&, const Catalogue&, std::stop_token) {
          ++engine_runs;
          log("a line of the good run");
        });
    bool fail = false;
    int loads = 0;
    f.hooks.run.open_database = [&](const std::string&, unsigned) {
      ++loads;
      if (fail) throw std::runtime_error("bad catalogue");
      return Catalogue{};
    };
    auto w = f.window();

    w->button_press_rename();
    QVERIFY(wait_until_idle(*w));
    fail = true;
    w->button_press_rename();
    QVERIFY(wait_until_idle(*w));
    QCOMPARE(engine_runs, 1);
    QCOMPARE(f.done.log_at_open, (QStringList{"not in database: a line of the good run\n", "Database open error!\n"}));
    QCOMPARE(f.out.taken(), (QStringList{"not in database: a line of the good run", "Database open error!"}));
    QTest::qWait(50);
    QCOMPARE(log_text(*w), QStringLiteral("Database open error!\n"));

    w->button_press_rename();  // and again: still exactly once
    QVERIFY(wait_until_idle(*w));
    QCOMPARE(loads, 3);
    QTest::qWait(50);
    QCOMPARE(log_text(*w), QStringLiteral("Database open error!\n"));
    QCOMPARE(f.done.log_at_open.size(), 3);
  }

  // The real loader with the own-catalogue box ticked and a file that is
  // missing or not a catalogue.
  void catalogue_error_from_a_bad_user_catalogue_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("missing file") << QByteArray();
    QTest::newRow("not YAML") << QByteArray("- [unclosed\n");
  }
  void catalogue_error_from_a_bad_user_catalogue() {
    QFETCH(QByteArray, content);
    QTemporaryDir tmp;
    const QString catalogue = tmp.filePath("user.yaml");
    if (!content.isEmpty()) write_file(catalogue, content);
    Fixture f;
    f.hooks.run.open_database = RunHooks().open_database;
    auto w = f.window();
    w->controls().usealtdb->setChecked(true);
    set_field(w->controls().database, catalogue);
    w->button_press_rename();
    QVERIFY(wait_until_idle(*w));
    QCOMPARE(f.done.log_at_open, QStringList{"Database open error!\n"});
    QCOMPARE(f.done.outcome_at_open.size(), 1);
    QVERIFY2(f.done.outcome_at_open[0].startsWith(
                 QStringLiteral("Nothing handled: the catalogue \"%1\" can't be loaded (").arg(catalogue)),
             qPrintable(f.done.outcome_at_open[0]));
  }

  void source_directory_loses_one_trailing_separator_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << "roms"
                           << "roms";
    QTest::newRow("one separator") << "roms/"
                                   << "roms";
    QTest::newRow("two separators") << "roms//"
                                    << "roms/";
    QTest::newRow("inner separators stay") << "/a/b/roms/"
                                           << "/a/b/roms";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("spaces stay") << " roms / "
                                 << " roms / ";
    QTest::newRow("root stays a root") << "/"
                                       << "/";
#ifdef _WIN32
    QTest::newRow("backslash") << "D:\\roms\\"
                               << "D:\\roms";
    QTest::newRow("slash on Windows") << "D:\\roms/"
                                      << "D:\\roms";
    QTest::newRow("drive root") << "D:\\"
                                << "D:\\";
#else
    QTest::newRow("backslash is a name here") << "roms\\"
                                              << "roms\\";
#endif
  }
  void source_directory_loses_one_trailing_separator() {
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    Fixture f;
    std::vector<std::string> dirs;
    f.hooks.run.main_rename = fake_engine([&](const std::vector<std::string>& given, const LogSink&, const Args&,
                                              const Catalogue&, std::stop_token) { dirs = given; });
    auto w = f.window();
    set_field(w->controls().source, typed);
    w->button_press_rename();
    QVERIFY(wait_until_idle(*w));
    QCOMPARE(dirs, std::vector<std::string>{expected.toStdString()});
    QCOMPARE(w->controls().source->text(), typed);  // the field itself keeps its text
  }

  // With the real catalogue and engine, a source directory with a trailing
  // separator gives the same lines as without.
  void trailing_separator_gives_the_same_run() {
    QTemporaryDir tmp;
    QVERIFY(QDir(tmp.path()).mkpath("roms/sub"));
    write_file(tmp.filePath("roms/sub/inner.bin"), "not a known cartridge");
    write_file(tmp.filePath("roms/top.bin"), "nor this one");
    Fixture f;
    f.hooks.run = RunHooks();
    f.hooks.run.write_stdout = f.out.sink();
    f.hooks.show_done = f.done.hook();
    auto w = f.window();
    for (const QString& typed : {tmp.filePath("roms"), tmp.filePath("roms") + "/"}) {
      set_field(w->controls().source, typed);
      w->button_press_rename();
      QVERIFY(wait_until_idle(*w));
    }
    const QString expected = QStringLiteral("not in database: sub/inner.bin\nnot in database: top.bin\n");
    QCOMPARE(f.done.log_at_open, (QStringList{expected, expected}));
  }

  // A whole run with the real loader and engine on a user catalogue: test
  // run first (through the copy rule), then a real rename.
  void real_run_with_a_user_catalogue() {
    QTemporaryDir tmp;
    QVERIFY(QDir(tmp.path()).mkpath("roms/sub"));
    write_file(tmp.filePath("roms/sub/a.bin"), "cartridge A");
    write_file(tmp.filePath("roms/b.bin"), "something else");
    write_file(tmp.filePath("user.yaml"),
               "- Folder longname: ~/T\n  Folder name: ~/T\n  Files:\n"
               "  - Name: GAME.ROM\n    Longname: The Game (Test).rom\n    sha1: " +
                   sha1_hex("cartridge A").toLatin1() + "\n");
    Fixture f;
    f.hooks.run = RunHooks();
    f.hooks.run.write_stdout = f.out.sink();
    f.hooks.show_done = f.done.hook();
    auto w = f.window();
    w->controls().usealtdb->setChecked(true);
    set_field(w->controls().database, tmp.filePath("user.yaml"));
    set_field(w->controls().source, tmp.filePath("roms"));

    w->controls().copy->setChecked(true);  // no destination: a test run
    w->button_press_rename();
    QVERIFY(wait_until_idle(*w));
    QCOMPARE(f.done.log_at_open.last(), QStringLiteral("found: sub/a.bin => GAME.ROM\nnot in database: b.bin\n"));
    QVERIFY(QFile::exists(tmp.filePath("roms/sub/a.bin")));

    w->controls().copy->setChecked(false);
    w->controls().testrun->setChecked(false);
    w->controls().longnames->setChecked(true);
    w->button_press_rename();
    QVERIFY(wait_until_idle(*w));
    QCOMPARE(f.done.log_at_open.last(),
             QStringLiteral("sub/a.bin => sub/The Game (Test).rom\nnot in database: b.bin\n"));
    QVERIFY(QFile::exists(tmp.filePath("roms/sub/The Game (Test).rom")));
  }

  void error_escaping_the_engine_still_completes_data() {
    QTest::addColumn<bool>("standard_exception");
    QTest::addColumn<QString>("reported");
    QTest::newRow("std::exception") << true << "ERROR: the rename task stopped: disk on fire";
    QTest::newRow("anything else") << false << "ERROR: the rename task stopped: unknown error";
  }
  // The guard is cleared, the lines so far and one line on the error reach
  // the log, the "Done" box opens, and Rename works again.
  void error_escaping_the_engine_still_completes() {
    QFETCH(bool, standard_exception);
    QFETCH(QString, reported);
    Fixture f;
    int runs = 0;
    f.hooks.run.main_rename = fake_engine(
        [&](const std::vector<std::string>&, const LogSink& log, const Args&, const Catalogue&, std::stop_token) {
          ++runs;
          log("before");
          if (standard_exception) throw std::runtime_error("disk on fire");
          throw 42;
        });
    auto w = f.window();
    w->button_press_rename();
    QVERIFY(wait_until_idle(*w));
    QCOMPARE(f.done.log_at_open, QStringList{"not in database: before\n" + reported + "\n"});
    QCOMPARE(f.out.taken(), (QStringList{"not in database: before", reported}));
    QCOMPARE(f.done.outcome_at_open, QStringList{w->controls().status->text()});
    QVERIFY(f.done.outcome_at_open[0].startsWith(QStringLiteral("Stopped on an error after 0:00: ")));

    w->button_press_rename();
    QVERIFY(wait_until_idle(*w));
    QCOMPARE(runs, 2);
    QCOMPARE(f.done.log_at_open.size(), 2);
  }

  // Closing the window during a run asks the engine to stop before its
  // next file and waits for that; the completion of that run never comes.
  void closing_during_a_run_stops_the_engine() {
    Fixture f;
    f.time.set(10000);
    std::atomic<int> lines{0};
    std::atomic<bool> stopped{false};
    f.hooks.run.main_rename = fake_engine(
        [&](const std::vector<std::string>&, const LogSink& log, const Args&, const Catalogue&, std::stop_token stop) {
          for (int i = 0; i < 100000; ++i) {
            if (stop.stop_requested()) {
              stopped = true;
              return;
            }
            std::this_thread::sleep_for(1ms);
            log("line");
            ++lines;
          }
        });
    auto w = f.window();
    w->button_press_rename();
    QTRY_VERIFY(lines.load() >= 3);
    w.reset();
    QVERIFY(stopped.load());
    QVERIFY(lines.load() < 100000);
    QVERIFY(f.done.log_at_open.isEmpty());
  }

  // The same with the real engine walking a tree: it checks the stop token
  // between files, so the window does not wait for the whole tree.
  void closing_during_a_real_run_stops_after_the_file_in_hand() {
    QTemporaryDir tmp;
    constexpr int FILES = 400;
    for (int i = 0; i < FILES; ++i) write_file(tmp.filePath(QStringLiteral("f%1.bin").arg(i)), QByteArray::number(i));
    Fixture f;
    std::atomic<int> lines{0};
    f.hooks.run.open_database = RunHooks().open_database;
    f.hooks.run.main_rename = slowed_real_engine(lines, 5ms);
    auto w = f.window();
    set_field(w->controls().source, tmp.path());
    w->button_press_rename();
    QTRY_VERIFY(lines.load() >= 1);
    const int at_close = lines;
    w.reset();
    QVERIFY2(lines.load() <= at_close + 1,
             qPrintable(QStringLiteral("%1 lines after the close").arg(lines - at_close)));
    QVERIFY(f.done.log_at_open.isEmpty());
  }

  // The counts come from the engine: live while the run goes on, and at
  // its end with how it ended.
  void status_line_counts_a_known_tree() {
    KnownTree tree;
    Fixture f;
    use_the_real_engine(f);
    f.time.set(0);
    auto w = f.window();
    std::vector<RunReport> reports;
    QObject::connect(&w->run_control(), &RunControl::finished,
                     [&](const RunReport& report) { reports.push_back(report); });
    set_catalogue_and_source(*w, tree);
    // A second copy of a known file whose name is taken: a rename refused,
    // which has a count of its own, so that every file is accounted for.
    write_file(tree.tmp.filePath("roms/copy.bin"), "cartridge B");
    w->button_press_rename();
    QVERIFY(wait_until_idle(*w));
    QCOMPARE(f.done.log_at_open.size(), 1);
    QVERIFY(f.done.log_at_open[0].contains(QStringLiteral("already exists: KNOWN2.ROM\n")));
    QCOMPARE(reports.size(), std::size_t{1});
    const RunSummary& counts = reports[0].progress.counts;
    QCOMPARE(reports[0].end, RunReport::End::Completed);
    QCOMPARE(counts.handled, std::size_t{5});
    QCOMPARE(counts.found, std::size_t{4});
    QCOMPARE(counts.changed, std::size_t{1});
    QCOMPARE(counts.not_in_catalogue, std::size_t{1});
    QCOMPARE(counts.already_named, std::size_t{1});
    QCOMPARE(counts.name_taken, std::size_t{1});
    QCOMPARE(counts.errors, std::size_t{1});
    QCOMPARE(w->controls().status->text(),
             QStringLiteral("Finished in 0:00: 5 files handled: 4 found, 1 renamed, 1 not in the catalogue, 1 "
                            "already named, 1 name taken, 1 error.  Catalogue: 3 of 3 entries present (100 %)."));
    QCOMPARE(f.done.outcome_at_open, QStringList{w->controls().status->text()});

    // The same tree again as a test run: nothing renamed, so the count
    // of renamed files is left out.
    w->controls().testrun->setChecked(true);
    w->button_press_rename();
    QVERIFY(wait_until_idle(*w));
    QCOMPARE(w->controls().status->text(),
             QStringLiteral("Finished in 0:00: 5 files handled: 4 found, 1 not in the catalogue, 0 already named, 1 "
                            "error.  Catalogue: 3 of 3 entries present (100 %)."));
  }

  // Why a failure failed reaches the window too: the newest reason stands
  // after the counts.
  void status_line_gives_the_reason_of_a_failure() {
    KnownTree tree;
    Fixture f;
    use_the_real_engine(f);
    f.time.set(0);
    auto w = f.window();
    set_catalogue_and_source(*w, tree);
    w->controls().copy->setChecked(true);
    set_field(w->controls().dest_dir, tree.tmp.filePath("gone"));
    w->button_press_rename();
    QVERIFY(wait_until_idle(*w));
    const QString status = w->controls().status->text();
    // The "Done" box tells a run where every copy failed from one that
    // copied.
    QCOMPARE(f.done.outcome_at_open, QStringList{status});
    QVERIFY2(status.contains(QStringLiteral(" 0 copied, ")), qPrintable(status));
    QVERIFY2(
        status.contains(QStringLiteral("  Last error: can't copy ")) &&
            status.endsWith(
                QString::fromStdString(std::make_error_code(std::errc::no_such_file_or_directory).message()) + "."),
        qPrintable(status));
  }

  // While the engine works, the status line shows the counts so far and
  // the time since the press, every half second.
  void status_line_is_live_during_a_run() {
    Fixture f;
    auto gate = std::make_shared<Gate>();
    f.hooks.run.main_rename = [gate](const std::vector<std::string>&, const EventSink& on_file, const Args&,
                                     const Catalogue&, std::stop_token, Prefetch*) {
      RunSummary summary;
      for (const FileEvent::Kind kind : {FileEvent::Kind::Renamed, FileEvent::Kind::NotInCatalogue}) {
        FileEvent event = unknown_file("a.bin");
        event.kind = kind;
        summary.count(event.outcome());
        on_file(event);
      }
      gate->wait();
      return summary;
    };
    f.time.set(1000);
    auto w = f.window();
    OpenOnExit open{gate};
    w->button_press_rename();
    QVERIFY(w->controls().stop->isEnabled());
    QVERIFY(!w->controls().save->isEnabled());
    f.time.set(1000 + 63000);
    QTRY_COMPARE(w->controls().status->text(),
                 QStringLiteral("Running, 1:03: 2 files handled: 1 found, 1 renamed, 1 not in the catalogue, 0 "
                                "already named, 0 name taken, 0 errors"));
    gate->pass();
    QVERIFY(wait_until_idle(*w));
    QCOMPARE(w->controls().status->text(),
             QStringLiteral("Finished in 1:03: 2 files handled: 1 found, 1 renamed, 1 not in the catalogue, 0 "
                            "already named, 0 name taken, 0 errors."));
    QVERIFY(!w->controls().stop->isEnabled());
    QVERIFY(w->controls().save->isEnabled());
  }

  void status_line_gives_the_reason_when_nothing_was_handled_data() {
    QTest::addColumn<QString>("source");  // relative to a scratch directory; "" for an empty field
    QTest::addColumn<bool>("bad_catalogue");
    QTest::addColumn<QString>("status");  // %1 is the scratch directory
    QTest::newRow("empty field") << "" << false << "Nothing handled: no source folder is given.";
    QTest::newRow("missing folder") << "missing" << false
                                    << "Nothing handled: the source folder \"%1/missing\" does not exist.";
    QTest::newRow("a file") << "file.bin" << false
                            << "Nothing handled: the source folder \"%1/file.bin\" is not a folder.";
    QTest::newRow("empty folder") << "empty/" << false << "Finished in 0:00: the source folder holds no files.";
    QTest::newRow("broken catalogue") << "empty" << true
                                      << "Nothing handled: the catalogue \"%1/broken.yaml\" can't be loaded (%2).";
  }
  void status_line_gives_the_reason_when_nothing_was_handled() {
    QFETCH(QString, source);
    QFETCH(bool, bad_catalogue);
    QFETCH(QString, status);
    QTemporaryDir tmp;
    QDir(tmp.path()).mkdir("empty");
    write_file(tmp.filePath("file.bin"), "x");
    write_file(tmp.filePath("broken.yaml"), "- [unclosed\n");
    Fixture f;
    use_the_real_engine(f);
    auto w = f.window();
    set_field(w->controls().source, source.isEmpty() ? QString() : tmp.filePath(source));
    if (bad_catalogue) {
      w->controls().usealtdb->setChecked(true);
      set_field(w->controls().database, tmp.filePath("broken.yaml"));
    }
    w->button_press_rename();
    QVERIFY(wait_until_idle(*w));
    QString expected = status.arg(tmp.path());
    if (bad_catalogue) {
      // The loader's own words stand in the brackets.
      const QString got = w->controls().status->text();
      const QString before = expected.left(expected.indexOf("%2"));
      QVERIFY2(got.startsWith(before) && got.endsWith(").") && got.size() > before.size() + 2, qPrintable(got));
    } else {
      QCOMPARE(w->controls().status->text(), expected);
    }
    QCOMPARE(f.done.log_at_open.size(), 1);
  }

  void report_text_data() {
    QTest::addColumn<int>("end");
    QTest::addColumn<int>("handled");
    QTest::addColumn<QString>("catalogue");
    QTest::addColumn<QString>("text");
    QTest::newRow("stopped") << int(RunReport::End::Stopped) << 2 << ""
                             << "Stopped after 1:01:05: 2 files handled: 2 found, 0 renamed, 0 not in the catalogue, 0 "
                                "already named, 0 name taken, 0 errors.";
    QTest::newRow("engine failed") << int(RunReport::End::EngineFailed) << 1 << ""
                                   << "Stopped on an error after 1:01:05: 1 file handled: 1 found, 0 renamed, 0 not in "
                                      "the catalogue, 0 already named, 0 name taken, 0 errors.";
    QTest::newRow("built-in catalogue failed") << int(RunReport::End::CatalogueFailed) << 0 << ""
                                               << "Nothing handled: the built-in catalogue can't be loaded (why).";
  }
  void report_text() {
    QFETCH(int, end);
    QFETCH(int, handled);
    QFETCH(QString, catalogue);
    QFETCH(QString, text);
    RunReport report;
    report.end = RunReport::End(end);
    report.error = "why";
    report.progress.counts.handled = report.progress.counts.found = std::size_t(handled);
    report.progress.elapsed = std::chrono::seconds(3665);
    QCOMPARE(shelvix::gui::report_text(report, Args{}, "roms", catalogue.toStdString()), text);
  }

  // Escape stops a run as Stop does.
  void escape_stops_a_run() {
    Fixture f;
    std::atomic<bool> started{false};
    f.hooks.run.main_rename = [&](const std::vector<std::string>&, const EventSink& on_file, const Args&,
                                  const Catalogue&, std::stop_token stop, Prefetch*) {
      on_file(unknown_file("first"));
      started = true;
      for (int i = 0; i < 2000 && !stop.stop_requested(); ++i) std::this_thread::sleep_for(5ms);
      RunSummary summary;
      summary.stopped = stop.stop_requested();
      return summary;
    };
    auto w = f.window();
    w->show();
    QVERIFY(QTest::qWaitForWindowActive(w.get()));
    w->button_press_rename();
    QTRY_VERIFY(started.load());
    QTest::keyClick(w.get(), Qt::Key_Escape);
    QVERIFY(wait_until_idle(*w));
    QCOMPARE(f.done.log_at_open, QStringList{"not in database: first\n" +
                                             QString::fromLatin1(STOPPED_LINE.data(), STOPPED_LINE.size()) + "\n"});
  }

  // Stop ends the run after the file in hand; the completion step follows
  // with one more line, and the next press runs the whole tree.
  void stop_during_a_run_and_the_next_press() {
    QTemporaryDir tmp;
    constexpr int FILES = 300;
    for (int i = 0; i < FILES; ++i) write_file(tmp.filePath(QStringLiteral("f%1.bin").arg(i)), QByteArray::number(i));
    Fixture f;
    f.time.set(10000);  // every line goes at once
    std::atomic<int> lines{0};
    f.hooks.run.open_database = RunHooks().open_database;
    f.hooks.run.main_rename = slowed_real_engine(lines, 2ms);
    auto w = f.window();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    set_field(w->controls().source, tmp.path());
    w->controls().testrun->setChecked(true);
    QVERIFY(!w->controls().stop->isEnabled());
    QTest::mouseClick(w->controls().rename, Qt::LeftButton);
    QTRY_VERIFY(lines.load() >= 3);
    QTest::mouseClick(w->controls().stop, Qt::LeftButton);
    QVERIFY(wait_until_idle(*w));
    QCOMPARE(f.done.log_at_open.size(), 1);
    QStringList shown = f.done.log_at_open[0].split('\n', Qt::SkipEmptyParts);
    QCOMPARE(shown.last(), QString::fromLatin1(STOPPED_LINE.data(), STOPPED_LINE.size()));
    QVERIFY2(shown.size() - 1 < FILES, qPrintable(QString::number(shown.size())));
    QCOMPARE(shown.size() - 1, lines.load());
    QVERIFY(w->controls().status->text().startsWith(
        QStringLiteral("Stopped after 0:00: %1 files handled: ").arg(lines.load())));
    QVERIFY(!w->controls().stop->isEnabled());
    QCOMPARE(f.out.taken().last(), shown.last());

    lines = 0;
    QTest::mouseClick(w->controls().rename, Qt::LeftButton);
    QVERIFY(wait_until_idle(*w));
    QCOMPARE(f.done.log_at_open.size(), 2);
    shown = f.done.log_at_open[1].split('\n', Qt::SkipEmptyParts);
    QCOMPARE(shown.size(), FILES);
    QVERIFY(!shown.contains(QString::fromLatin1(STOPPED_LINE.data(), STOPPED_LINE.size())));
    QVERIFY(w->controls().status->text().startsWith(QStringLiteral("Finished in 0:00: %1 files handled").arg(FILES)));
  }

  // Save writes the run's own record, whatever the user typed into the log
  // area: all lines, or only the unknown files and the errors.
  void save_the_log_in_its_two_forms() {
    KnownTree tree;
    Fixture f;
    use_the_real_engine(f);
    std::deque<std::optional<SaveChoice>> answers;
    f.hooks.choose_save = [&](QWidget*) {
      std::optional<SaveChoice> answer = answers.front();
      answers.pop_front();
      return answer;
    };
    auto w = f.window();
    set_catalogue_and_source(*w, tree);
    w->controls().testrun->setChecked(true);
    QVERIFY(!w->controls().save->isEnabled());
    w->button_press_rename();
    QVERIFY(wait_until_idle(*w));
    QVERIFY(w->controls().save->isEnabled());
    const QString log = f.done.log_at_open.last();
    QCOMPARE(log.split('\n', Qt::SkipEmptyParts).size(), 4);
    w->controls().log->appendPlainText("typed by the user");
    const QString report = w->controls().status->text();

    const QString whole = tree.tmp.filePath("whole.txt");
    const QString problems = tree.tmp.filePath("problems.txt");
    write_file(problems, "an older file of that name");
    answers = {SaveChoice{whole, false}, SaveChoice{problems, true}, std::nullopt,
               SaveChoice{tree.tmp.filePath("no/such/dir/x.txt"), false},
               SaveChoice{tree.tmp.filePath("plain"), false}};
    QTest::mouseClick(w->controls().save, Qt::LeftButton);
    QCOMPARE(read_text(whole), log);
    QCOMPARE(w->controls().status->text(), report + QStringLiteral("  Saved the log to \"%1\".").arg(whole));
    QTest::mouseClick(w->controls().save, Qt::LeftButton);
    // b.bin and c.bin share a directory, which lists them in an order of
    // its own.
    QStringList saved = read_text(problems).split('\n');
    QCOMPARE(saved.takeLast(), QString());
    saved.sort();
    QCOMPARE(saved, (QStringList{"ERROR: no Name in database entry for file c.bin", "not in database: b.bin"}));
    QCOMPARE(w->controls().status->text(),
             report + QStringLiteral("  Saved the files not in the catalogue and the errors to \"%1\".").arg(problems));
    QTest::mouseClick(w->controls().save, Qt::LeftButton);  // cancelled: nothing changes
    QCOMPARE(w->controls().status->text(),
             report + QStringLiteral("  Saved the files not in the catalogue and the errors to \"%1\".").arg(problems));
    QTest::mouseClick(w->controls().save, Qt::LeftButton);
    QCOMPARE(w->controls().status->text(),
             report + QStringLiteral("  Could not save the log to \"%1\": the folder \"%2\" does not exist.")
                          .arg(tree.tmp.filePath("no/such/dir/x.txt"), tree.tmp.filePath("no/such/dir")));
    // No extension typed: ".txt" is added.
    QTest::mouseClick(w->controls().save, Qt::LeftButton);
    QVERIFY(!QFileInfo::exists(tree.tmp.filePath("plain")));
    QCOMPARE(read_text(tree.tmp.filePath("plain.txt")), log);
    QCOMPARE(w->controls().status->text(),
             report + QStringLiteral("  Saved the log to \"%1\".").arg(tree.tmp.filePath("plain.txt")));
    QVERIFY(answers.empty());
  }

  // Save report writes what the run found, from the run's own record: the
  // CSV with a row per entry (have with its place, or missing) and the
  // unknown files, or a fix DAT that loads back with exactly the missing
  // entry. The status line ends the run with the have/total figure.
  void save_the_report_as_csv_or_fix_dat() {
    KnownTree tree;
    QFile catalogue(tree.catalogue());
    QVERIFY(catalogue.open(QIODevice::Append));
    catalogue.write("  - Name: LOST.ROM\n    size: 8\n    sha1: " + sha1_hex("not here").toLatin1() + "\n");
    catalogue.close();
    Fixture f;
    use_the_real_engine(f);
    f.time.set(0);
    std::deque<std::optional<ReportChoice>> answers;
    f.hooks.choose_report = [&](QWidget*) {
      std::optional<ReportChoice> answer = answers.front();
      answers.pop_front();
      return answer;
    };
    auto w = f.window();
    const Controls& ui = w->controls();
    QVERIFY(!ui.save_report->isEnabled());
    set_catalogue_and_source(*w, tree);
    w->button_press_rename();
    QVERIFY(wait_until_idle(*w));
    QVERIFY(ui.save_report->isEnabled());
    const QString status = ui.status->text();
    QVERIFY2(status.contains(QStringLiteral(" 1 error.  Catalogue: 3 of 4 entries present (75 %).")),
             qPrintable(status));
    QCOMPARE(f.done.outcome_at_open, QStringList{status});
    // Gone since the run: the report still has it where the run found it.
    QVERIFY(QFile::remove(tree.tmp.filePath("roms/sub/GAME.ROM")));

    const QString csv = tree.tmp.filePath("have.csv");
    const QString dat = tree.tmp.filePath("missing");
    answers = {ReportChoice{csv, FIXDAT_FILTER}, ReportChoice{dat, FIXDAT_FILTER}, std::nullopt,
               ReportChoice{tree.tmp.filePath("no/dir/r.csv"), REPORT_CSV_FILTER}};
    QTest::mouseClick(ui.save_report, Qt::LeftButton);
    QCOMPARE(ui.status->text(), status + QStringLiteral("  Saved the report to \"%1\".").arg(csv));
    const QStringList rows = read_text(csv).split(QStringLiteral("\r\n"));
    QCOMPARE(rows.size(), 7);  // the header, four entries, the unknown file, and nothing after the last line end
    const auto row_of = [&](const QString& name) {
      for (const QString& row : rows)
        if (row.contains(name)) return row;
      return QString();
    };
    QVERIFY2(row_of("GAME.ROM").endsWith(QStringLiteral(",have,sub/a.bin")), qPrintable(row_of("GAME.ROM")));
    QVERIFY2(row_of("KNOWN2.ROM").endsWith(QStringLiteral(",have,KNOWN2.ROM")), qPrintable(row_of("KNOWN2.ROM")));
    QVERIFY2(row_of("LOST.ROM").endsWith(QStringLiteral(",missing,")), qPrintable(row_of("LOST.ROM")));
    QCOMPARE(rows[5], QStringLiteral(",,,,,,,,unknown,b.bin"));

    QTest::mouseClick(ui.save_report, Qt::LeftButton);
    QCOMPARE(ui.status->text(), status + QStringLiteral("  Saved the fix DAT to \"%1.dat\".").arg(dat));
    const Catalogue missing = RunHooks().open_database((dat + ".dat").toStdString(), 1);
    CollectionReport loaded(missing);
    QCOMPARE(loaded.tally().entries, std::size_t{1});
    QVERIFY(QString::fromStdString(loaded.csv()).contains(sha1_hex("not here")));

    QTest::mouseClick(ui.save_report, Qt::LeftButton);  // cancelled: nothing changes
    QCOMPARE(ui.status->text(), status + QStringLiteral("  Saved the fix DAT to \"%1.dat\".").arg(dat));
    QTest::mouseClick(ui.save_report, Qt::LeftButton);
    QCOMPARE(ui.status->text(),
             status + QStringLiteral("  Could not save the report to \"%1\": the folder \"%2\" does not exist.")
                          .arg(tree.tmp.filePath("no/dir/r.csv"), tree.tmp.filePath("no/dir")));
    QVERIFY(answers.empty());
  }

  // A run that changed files is taken back by Undo last run: the tree is
  // again what it was before the run, and each change taken back has its
  // line in the log, as --undo writes it. A run that changed nothing, and
  // a test run, offer no undo.
  void undo_takes_a_run_back_exactly_data() {
    QTest::addColumn<bool>("copy");
    QTest::addColumn<bool>("longnames");
    QTest::newRow("rename") << false << false;
    QTest::newRow("rename to long names") << false << true;
    QTest::newRow("copy") << true << false;
  }
  void undo_takes_a_run_back_exactly() {
    QFETCH(bool, copy);
    QFETCH(bool, longnames);
    KnownTree tree;
    QVERIFY(QDir(tree.tmp.path()).mkdir("out"));
    // A second copy of a known file, in another folder than the first: two
    // changes to take back in order.
    write_file(tree.tmp.filePath("roms/x.bin"), "cartridge A");
    Fixture f;
    use_the_real_engine(f);
    f.time.set(0);
    auto w = f.window();
    const Controls& ui = w->controls();
    set_catalogue_and_source(*w, tree);
    ui.copy->setChecked(copy);
    set_field(ui.dest_dir, tree.tmp.filePath("out"));
    ui.longnames->setChecked(longnames);
    const QMap<QString, QByteArray> before = tree_of(tree.tmp.path());

    ui.testrun->setChecked(true);
    w->button_press_rename();
    QVERIFY(wait_until_idle(*w));
    QVERIFY(!ui.undo->isEnabled());
    ui.testrun->setChecked(false);
    w->button_press_rename();
    QVERIFY(wait_until_idle(*w));
    QVERIFY(tree_of(tree.tmp.path()) != before);
    QVERIFY(ui.undo->isEnabled());
    const QString run_log = log_text(*w);
    f.out.lines.clear();
    QTest::mouseClick(ui.undo, Qt::LeftButton);
    QVERIFY(!ui.undo->isEnabled());
    QVERIFY(wait_until_idle(*w));
    QCOMPARE(tree_of(tree.tmp.path()), before);
    // One line per change, last first, with the paths the run used.
    const QString roms = QDir::toNativeSeparators(tree.roms()) + QDir::separator();
    const QString out = QDir::toNativeSeparators(tree.tmp.filePath("out")) + QDir::separator();
    // Each change of the run's log ("OLD => NEW" for a rename, "OLD -> NEW"
    // for a copy, relative paths), taken back last first. The second copy
    // to one name replaced the first, which is then gone.
    const QString arrow = copy ? QStringLiteral(" -> ") : QStringLiteral(" => ");
    QStringList changes = run_log.split('\n', Qt::SkipEmptyParts).filter(arrow);
    std::reverse(changes.begin(), changes.end());
    QString expected;
    QStringList removed;
    for (const QString& line : changes) {
      const QString old_name = QDir::toNativeSeparators(line.section(arrow, 0, 0));
      const QString new_name = QDir::toNativeSeparators(line.section(arrow, 1));
      if (!copy)
        expected += roms + new_name + " => " + roms + old_name + '\n';
      else if (removed.contains(new_name))
        expected += "gone, nothing to do: " + out + new_name + '\n';
      else
        expected += "removed: " + out + new_name + '\n';
      removed << new_name;
    }
    QVERIFY(expected.count('\n') >= (longnames ? 1 : 2));
    QVERIFY(!expected.isEmpty());
    QCOMPARE(log_text(*w), expected);
    QCOMPARE(f.out.taken().join('\n') + '\n', expected);
    QVERIFY(QString::fromStdString(w->run_control().record().all) == expected);
    QCOMPARE(ui.status->text(), QStringLiteral("Undo finished in 0:00: %1 taken back, 0 left, 0 failed.")
                                    .arg(expected.count('\n') - expected.count(QStringLiteral("gone, "))));
    // Everything is back: nothing left to undo, and no report of a
    // collection that is no longer as the run found it.
    QVERIFY(!ui.undo->isEnabled());
    QVERIFY(!ui.save_report->isEnabled());
    QVERIFY(ui.save->isEnabled());
    QCOMPARE(f.done.outcome_at_open.size(), 2);  // the runs' "Done" boxes: an undo opens none
  }

  // A change the undo can't vouch for is left, with a line that says why;
  // the rest is taken back. The journal is kept, so that the undo can be
  // tried again once the user has seen to what was left. With the test-run
  // box ticked the undo tells what it would do and changes nothing.
  void undo_leaves_what_changed_since() {
    QTemporaryDir tmp;
    QVERIFY(QDir(tmp.path()).mkpath("roms"));
    write_file(tmp.filePath("roms/a.bin"), "cartridge A");
    write_file(tmp.filePath("roms/b.bin"), "cartridge B");
    write_file(tmp.filePath("user.yaml"),
               "- Folder longname: ~/T\n  Folder name: ~/T\n  Files:\n"
               "  - Name: GAME.ROM\n    sha1: " +
                   sha1_hex("cartridge A").toLatin1() +
                   "\n  - Name: OTHER.ROM\n    sha1: " + sha1_hex("cartridge B").toLatin1() + "\n");
    Fixture f;
    use_the_real_engine(f);
    f.time.set(0);
    auto w = f.window();
    const Controls& ui = w->controls();
    ui.usealtdb->setChecked(true);
    set_field(ui.database, tmp.filePath("user.yaml"));
    set_field(ui.source, tmp.filePath("roms"));
    w->button_press_rename();
    QVERIFY(wait_until_idle(*w));
    QVERIFY(QFile::exists(tmp.filePath("roms/GAME.ROM")) && QFile::exists(tmp.filePath("roms/OTHER.ROM")));
    write_file(tmp.filePath("roms/GAME.ROM"), "edited since");
    const QString roms = QDir::toNativeSeparators(tmp.filePath("roms")) + QDir::separator();

    ui.testrun->setChecked(true);
    QTest::mouseClick(ui.undo, Qt::LeftButton);
    QVERIFY(wait_until_idle(*w));
    QVERIFY(QFile::exists(tmp.filePath("roms/OTHER.ROM")));
    QVERIFY(log_text(*w).contains("would rename: " + roms + "OTHER.ROM => " + roms + "b.bin\n"));
    QVERIFY(log_text(*w).contains("changed since, left: " + roms + "GAME.ROM\n"));
    QCOMPARE(ui.status->text(),
             QStringLiteral("Undo (test run) finished in 0:00: 1 would be taken back, 1 left, 0 failed."));
    QVERIFY(ui.undo->isEnabled());

    ui.testrun->setChecked(false);
    QTest::mouseClick(ui.undo, Qt::LeftButton);
    QVERIFY(wait_until_idle(*w));
    QCOMPARE(tree_of(tmp.filePath("roms")),
             (QMap<QString, QByteArray>{{"GAME.ROM", "edited since"}, {"b.bin", "cartridge B"}}));
    QStringList lines = log_text(*w).split('\n', Qt::SkipEmptyParts);
    lines.sort();
    QCOMPARE(lines,
             (QStringList{roms + "OTHER.ROM => " + roms + "b.bin", "changed since, left: " + roms + "GAME.ROM"}));
    QCOMPARE(ui.status->text(), QStringLiteral("Undo finished in 0:00: 1 taken back, 1 left, 0 failed."));
    QVERIFY(ui.undo->isEnabled());

    // Once the file holds what the run left, the next undo takes it back;
    // the change already taken back is gone from its new name.
    write_file(tmp.filePath("roms/GAME.ROM"), "cartridge A");
    QTest::mouseClick(ui.undo, Qt::LeftButton);
    QVERIFY(wait_until_idle(*w));
    QCOMPARE(tree_of(tmp.filePath("roms")),
             (QMap<QString, QByteArray>{{"a.bin", "cartridge A"}, {"b.bin", "cartridge B"}}));
    QVERIFY(log_text(*w).contains("gone, nothing to do: " + roms + "OTHER.ROM\n"));
    QVERIFY(!ui.undo->isEnabled());
  }

  // Stop ends an undo before its next change, with a line that says so; a
  // press of Rename or Undo meanwhile is ignored. The journal is kept, and
  // the next undo takes back the rest.
  void stop_during_an_undo() {
    KnownTree tree;
    write_file(tree.tmp.filePath("roms/x.bin"), "cartridge A");  // a second rename
    Fixture f;
    use_the_real_engine(f);
    f.time.set(0);
    auto gate = std::make_shared<Gate>();
    OpenOnExit open_on_exit{gate};
    std::atomic<int> events{0};
    f.hooks.run.undo_run = [gate, &events](const Journal& journal, const UndoSink& sink, bool testrun,
                                           std::stop_token stop) {
      return shelvix::undo_run(
          journal,
          [&](const UndoEvent& event) {
            sink(event);
            ++events;
            gate->wait();
          },
          testrun, nullptr, std::move(stop));
    };
    auto w = f.window();
    const Controls& ui = w->controls();
    set_catalogue_and_source(*w, tree);
    const QMap<QString, QByteArray> before = tree_of(tree.roms());
    w->button_press_rename();
    QVERIFY(wait_until_idle(*w));
    QCOMPARE(w->run_control().record().all.find("x.bin => GAME.ROM") != std::string::npos, true);
    QTest::mouseClick(ui.undo, Qt::LeftButton);
    QTRY_COMPARE(events.load(), 1);
    QVERIFY(ui.stop->isEnabled());
    w->button_press_rename();
    w->undo_last_run();
    QTest::mouseClick(ui.stop, Qt::LeftButton);
    gate->pass();
    QVERIFY(wait_until_idle(*w));
    QCOMPARE(events.load(), 1);
    QStringList lines = log_text(*w).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.last(), QString::fromLatin1(UNDO_STOPPED_LINE.data(), UNDO_STOPPED_LINE.size()));
    QCOMPARE(ui.status->text(), QStringLiteral("Undo stopped after 0:00: 1 taken back, 0 left, 0 failed."));
    QCOMPARE(f.done.outcome_at_open.size(), 1);  // the run's box only: no second run started
    QVERIFY(ui.undo->isEnabled());
    QVERIFY(tree_of(tree.roms()) != before);

    gate->open();
    QTest::mouseClick(ui.undo, Qt::LeftButton);
    QVERIFY(wait_until_idle(*w));
    QCOMPARE(tree_of(tree.roms()), before);
    QVERIFY(!ui.undo->isEnabled());
  }

  // A catalogue that fails and an error that escapes the engine are
  // problems too; the line on a stop is not.
  void saved_problems_include_the_window_s_own_error_lines() {
    Fixture f;
    f.hooks.run.open_database = [](const std::string&, unsigned) -> Catalogue { throw std::runtime_error("no"); };
    auto w = f.window();
    w->button_press_rename();
    QVERIFY(wait_until_idle(*w));
    QCOMPARE(w->run_control().record().all, std::string("Database open error!\n"));
    QCOMPARE(w->run_control().record().problems, std::string("Database open error!\n"));
    // No catalogue, nothing to report on, and nothing changed.
    QVERIFY(w->controls().save->isEnabled());
    QVERIFY(!w->controls().save_report->isEnabled());
    QVERIFY(!w->controls().undo->isEnabled());
  }

  // A standard output that refuses every line does not stop the run.
  void failing_standard_output_leaves_the_run_alone() {
    Fixture f;
    f.hooks.run.write_stdout = [](std::string_view) { return false; };
    f.hooks.run.main_rename = fake_engine(
        [](const std::vector<std::string>&, const LogSink& log, const Args&, const Catalogue&, std::stop_token) {
          for (int i = 0; i < 3; ++i) log("line " + std::to_string(i));
        });
    auto w = f.window();
    w->button_press_rename();
    QVERIFY(wait_until_idle(*w));
    QCOMPARE(f.done.log_at_open,
             QStringList{"not in database: line 0\nnot in database: line 1\nnot in database: line 2\n"});
  }
};

QTEST_MAIN(RunTest)
#include "run_test.moc"
