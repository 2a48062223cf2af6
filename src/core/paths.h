#pragma once
// The user data folder, the install folder and the normalisation of folder
// and extension settings.

#include <QString>

namespace tolvane {

// The user data folder: `override_dir` (from --data), else $TOLVANE_DATA, else
// ~/Documents/Quenby/Tolvane/ when it exists, else the install folder. Ends in '/'.
QString get_user_data_path(const QString& override_dir = {});
// The folder of the running executable, ending in '/'.
QString install_path();

// "" -> ".*"; "*.nc" -> ".nc"; "nc" -> ".nc"; ".nc" stays.
QString normalize_extension(const QString& text);
// A text that holds a '/' and has no extension after its last '/' gets a
// trailing '/'; anything else stays as it is.
QString normalize_folder(const QString& text);
// Appends '/' unless the text is empty or already ends in one.
QString with_trailing_slash(const QString& folder);

}  // namespace tolvane
