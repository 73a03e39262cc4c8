// The notes on the paths the window names, from what the file system holds
// as they are typed: a press of Rename should not be the first to tell.
#pragma once

#include <QStringList>

#include "run_settings.h"

namespace shelvix::gui {

/// A note for each path of `states` that the run will use and that will
/// fail: the destination folder of a copy that will run missing or no
/// folder, the own catalogue missing, unreadable or, by its first bytes,
/// no known catalogue (see may_be_catalogue), the source no folder. Empty
/// fields and paths the run won't use give none; a path the file system
/// can't tell about gives none either, the run says why. One kind query
/// per path, and of the catalogue file only its first 64 KiB are read, so
/// it may run on the GUI thread at every key.
QStringList path_notes(const WidgetStates& states);

}  // namespace shelvix::gui
