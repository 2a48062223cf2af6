#pragma once
// Character translation files of the Other punch format: one mapping "A,B"
// per line sends character A as byte B and reads received byte B as
// character A.
//
// Line rules, in order:
//   - everything from the first ";" on is a comment and is dropped;
//   - the rest is trimmed of blanks and control characters at both ends; an
//     empty result is skipped;
//   - the line splits at its first ","; A before it, B after it, each trimmed
//     of blanks; both are integers, decimal or hexadecimal after "$" or
//     "0x", with an optional sign;
//   - trans_chars_out[A] := B and trans_chars_in[B] := A. A line whose A or
//     B lies outside 0 ... 255 is skipped.
// A non-empty line without a comma, or with a part that is not an integer,
// ends the reading with a ConversionError; the mappings of the lines before
// it stay in the tables. Entries the file does not name keep their values.

#include "core/machine_record.h"

#include <QString>
#include <QStringView>

#include <stdexcept>

namespace tolvane {

// An existing translation file that cannot be read.
class TranslationFileError : public std::runtime_error {
public:
    explicit TranslationFileError(const QString& message);
    QString message() const { return message_; }

private:
    QString message_;
};

namespace tape {

// Applies the lines of `text` to the two tables. `source_name` names the
// file in error messages. Throws ConversionError.
void read_translation(QStringView text, TransArray& out_table, TransArray& in_table,
                      const QString& source_name);

}  // namespace tape

// Reads the translation file `file_name` into the record's tables. Nothing
// happens when the file does not exist. Throws ConversionError for a
// malformed line and TranslationFileError for a file that exists but cannot
// be read.
void load_translation_file(MachineSettingsRecord& r, const QString& file_name);
void load_translation_file(int current_machine, const QString& file_name);

}  // namespace tolvane
