/*
 * Turns the window's current field values into warnings, checking destination, catalogue and
 * source in that order and independently, so one call can return several notes. Conditions are
 * tested on the paths read_options() derives, or on the trimmed source, while the notes quote the
 * fields as the user typed them. Nothing is kept between calls.
 */
#include "path_notes.h"

#include "catalogue/dat.h"
#include "platform/platform.h"

namespace shelvix::gui {
QStringList path_notes(const WidgetStates& states) {
  const WindowSettings settings = read_options(states);
  QStringList notes;
  // A test run never writes, so its destination can't fail.
  if (settings.args.copy && !settings.args.testrun) {
    switch (platform::file_kind(settings.args.dest_dir)) {
      case platform::FileKind::Missing:
        notes << QStringLiteral("The destination folder \"%1\" does not exist: every copy will fail.")
                     .arg(states.dest_dir);
        break;
      case platform::FileKind::Other:
        notes << QStringLiteral("The destination \"%1\" is not a folder: every copy will fail.").arg(states.dest_dir);
        break;
      case platform::FileKind::Directory:
      // Unknown stays silent, because a failed query doesn't prove that the folder is unusable.
      case platform::FileKind::Unknown:
        break;
    }
  }
  const std::string catalogue = settings.catalogue_path();
  if (!catalogue.empty()) {
    // Both places are filled by one two-argument arg() call. With chained calls, a path such as
    // "a%2b" would have its own "%2" replaced by the reason.
    const QString can_t = QStringLiteral("The catalogue \"%1\" %2: it can't be loaded, so nothing will be handled.");
    // A directory is a directory of catalogues, each of its files loaded.
    switch (platform::file_kind(catalogue)) {
      case platform::FileKind::Missing:
        notes << can_t.arg(states.database, QStringLiteral("does not exist"));
        break;
      case platform::FileKind::Other:
        // Opened and its head read as the loader does, which refuses pipes
        // and devices before reading them.
        if (const CatalogueHead head = check_catalogue_head(catalogue); !head.read) {
          // The invalid_argument error marks something that is no regular file, so it gets plain
          // words; other errors show the system's message.
          const QString why =
              head.read.error == std::errc::invalid_argument
                  ? QStringLiteral("is not a file")
                  : QStringLiteral("can't be read (%1)").arg(QString::fromStdString(head.read.error.message()));
          notes << can_t.arg(states.database, why);
        } else if (!head.may_be_catalogue) {
          // The head was readable here, but its content fits no catalogue format.
          notes << can_t.arg(states.database, QStringLiteral("is no known catalogue"));
        }
        break;
      case platform::FileKind::Directory:
      case platform::FileKind::Unknown:
        break;
    }
  }
  // The separator is dropped for the query only, and a field left empty by that is skipped.
  const std::string source = platform::without_trailing_separator(states.source.toStdString());
  if (!source.empty()) {
    switch (platform::file_kind(source)) {
      case platform::FileKind::Missing:
        notes << QStringLiteral("The source folder \"%1\" does not exist.").arg(states.source);
        break;
      case platform::FileKind::Other:
        notes << QStringLiteral("The source folder \"%1\" is not a folder.").arg(states.source);
        break;
      case platform::FileKind::Directory:
      case platform::FileKind::Unknown:
        break;
    }
  }
  return notes;
}

}  // namespace shelvix::gui
