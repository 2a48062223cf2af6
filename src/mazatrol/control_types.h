#pragma once
// The Mazak control types, recognised from the first block of a Mazatrol
// program file: which four characters follow the STX of that block, where a
// program's title, work number and block count sit in its first block, and
// which code opens the parameter section that ends the list of programs.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>

namespace tolvane::mazatrol {

struct ControlType {
    const char* Name;
    QByteArray Code_String;  // the characters after the STX of a program's first block
    QByteArray param_code;   // the code of the parameter section (empty: none)
    int desc_pos;            // position of the hex-coded title; 0 = no title
    int desc_length;         // span of the title field
    int wkno_pos;            // position of the work number
    int wkno_length;         // its length in characters
    int num_blocks_pos;      // position of the four-digit hex block count
    int dir_wkno_offset;     // kept with the table, not used
    int control_type;        // kept with the table (0 everywhere), not used
};

constexpr int kControlTypeCount = 15;
constexpr int kM2 = 3;    // a one-program file: its first block describes the program
constexpr int kTFU = 6;   // the title is a counted text, not hex pairs
constexpr int kMRO = 12;  // "1120" blocks open programs as well
constexpr int kT1 = 13;

const std::array<ControlType, kControlTypeCount>& control_types();

// The index of the first entry whose code equals characters 2 to 5 of the
// block (the four after its STX), or -1. Code 0000 always gives M1U.
int control_type_index(QByteArrayView first_block);

// The name shown for a file whose first block this is, checked against the
// machine's file type (2 Mazatrol, 3 Mazatrol T1): a T1 file on a Mazatrol
// machine, or any other file on a T1 machine, gets ". Wrong Machine Type".
QString control_type_name(QByteArrayView first_block, int file_type);

// True when the name carries the wrong-machine-type mark.
bool is_wrong_machine_type(const QString& name);

}  // namespace tolvane::mazatrol
