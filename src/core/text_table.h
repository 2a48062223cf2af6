#pragma once
// The table of texts shown to the operator: one entry per key ("T_SEND"),
// each with its built-in English text and its current text. A language file
// (section [Language], lines KEY=text) replaces current texts; keys match
// without regard to case, unknown keys are ignored and a missing key keeps
// the English text.
//
// The table is written on the main thread only, and replaced whole: a reader
// on a send worker or a port's event thread gets either the old or the new
// text of an entry, never a damaged one. Texts are read when they are shown;
// nobody keeps a copy.

#include <QString>

#include <span>

namespace tolvane {

struct TextEntry {
    const char* key;
    const char* english;
};

// Every entry of the table, in a fixed order.
std::span<const TextEntry> text_entries();
// The built-in English text of `key`, or an empty string for an unknown key.
QString english_text(const char* key);

// The current text of `key`. An unknown key (a fault of the caller) gives
// the key itself, so that it shows up instead of vanishing.
QString text_of(const char* key);

// Puts the English text into every entry.
void set_default_texts();
// Replaces the table with the texts of the profile file `path`: every entry
// the file names gets its text, every other entry its English text. False,
// and English everywhere, when the file does not exist or cannot be read.
bool load_texts_from_file(const QString& path);

}  // namespace tolvane
