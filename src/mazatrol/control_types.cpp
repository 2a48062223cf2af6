/*
 * Holds the fixed table of Mazak control types and recognises a file's type from its first block.
 * control_type_index matches the four characters after the STX against each row's code in table
 * order. control_type_name turns that match into the name shown, adding the wrong-machine mark
 * when the file and the machine's file type disagree. is_wrong_machine_type tests for that same
 * mark, so both share one suffix constant.
 */
#include "mazatrol/control_types.h"

namespace tolvane::mazatrol {

namespace {

// Appended by control_type_name and tested with endsWith by is_wrong_machine_type, so changing it
// changes both.
const QString kWrongType = QStringLiteral(". Wrong Machine Type");

}  // namespace

const std::array<ControlType, kControlTypeCount>& control_types()
{
    // Row order is fixed: kM2, kTFU, kMRO and kT1 in the header are indices into this table, and
    // entry() in mazatrol_file.cpp falls back to the last row. Inserting a row shifts them all.
    static const std::array<ControlType, kControlTypeCount> table{{
        {"M32", "3121", "3003", 23, 22, 15, 4, 7, 4, 0},
        {"M+", "3122", "3007", 27, 44, 19, 4, 7, 8, 0},
        {"M1U", "0000", "", 23, 22, 13, 4, 7, 8, 0},
        {"M2", "1100", "", 0, 22, 15, 4, 7, 8, 0},
        {"T32", "3111", "3001", 23, 22, 15, 4, 7, 8, 0},
        {"T+", "3115", "", 23, 32, 15, 4, 7, 4, 0},
        {"TFU", "3117", "", 29, 22, 16, 7, 7, 5, 0},
        {"MFU", "3123", "3001", 27, 96, 16, 7, 7, 5, 0},
        {"T4", "0000", "", 65, 22, 9, 4, 29, 8, 0},
        {"T4U", "0000", "", 33, 22, 9, 4, 29, 8, 0},
        {"T2", "3100", "", 63, 22, 9, 4, 17, 8, 0},
        {"T3", "0000", "", 63, 22, 9, 4, 17, 8, 0},
        {"MRO", "3180", "", 23, 22, 5, 4, 23, 8, 0},
        {"T1", QByteArray("p08\x02", 4), "", 0, 22, 15, 4, 7, 8, 0},
        {"Unknown", "0000", "", 23, 22, 15, 4, 7, 4, 0},
    }};
    return table;
}

int control_type_index(QByteArrayView first_block)
{
    // A block shorter than 5 gives no code and -1. For example, STX followed by 3121 gives the
    // code 3121, which matches M32 at index 0.
    const QByteArrayView code = first_block.size() >= 5 ? first_block.sliced(1, 4) : QByteArrayView();
    if (code.isEmpty())
        return -1;
    const auto& table = control_types();
    for (int k = 0; k < kControlTypeCount; ++k)
        if (table[size_t(k)].Code_String == code)
            return k;
    return -1;
}

QString control_type_name(QByteArrayView first_block, int file_type)
{
    const bool t1_machine = file_type == 3;
    // T1 files are caught here by their first four bytes (p08, STX). The lookup below reads
    // characters 1 to 4, which for a T1 file would be "08", STX and the next byte, and would never
    // match.
    if (first_block.size() >= 4 && first_block.first(4) == control_types()[kT1].Code_String)
        return t1_machine ? QStringLiteral("T1") : QStringLiteral("T1") + kWrongType;
    const int index = control_type_index(first_block);
    // An unrecognised code is shown as Unknown without the wrong-machine mark, even on a T1
    // machine.
    if (index < 0)
        return QStringLiteral("Unknown");
    QString name = QString::fromLatin1(control_types()[size_t(index)].Name);
    if (t1_machine)
        name += kWrongType;
    return name;
}

bool is_wrong_machine_type(const QString& name)
{
    return name.endsWith(kWrongType);
}

}  // namespace tolvane::mazatrol
