#pragma once
// The texts the send engine and drip feed show, each with the key of its
// entry in the translation table; the built-in English texts are what every
// language falls back to. Status texts are joined from these and fixed parts
// with single blanks ("Sent" + " " + count + " " + "Chars").

#include "core/text_table.h"

#include <QString>

namespace tolvane::tx_text {

inline QString sending_data() { return text_of("T_SENDING_DATA"); }
inline QString finished_sending() { return text_of("T_FINISHED_SENDING"); }
inline QString send_cancelled() { return text_of("T_SEND_CANCELED"); }
inline QString sent() { return text_of("T_SENT"); }
inline QString chars() { return text_of("T_CHARS"); }
inline QString waiting_for_remote_start()
{
    return text_of("T_WAITING_FOR_REMOTE_START");
}
inline QString block() { return text_of("T_BLOCK"); }
inline QString not_found() { return text_of("T_NOT_FOUND"); }
inline QString in() { return text_of("T_IN"); }
inline QString subprogram() { return text_of("T_SUBPROGRAM"); }
inline QString cant_return_from_subprogram()
{
    return text_of("T_CANT_RETURN_FROM_SUBPROGRAM");
}
inline QString subprograms_on() { return text_of("T_SUBPROGRAMS_ON"); }

// Fixed texts.
inline QString direct_suffix() { return QStringLiteral(" Direct"); }
inline QString direct_file_needs_normal_mode()
{
    return QStringLiteral("Direct File must use Normal Mode");
}
// The nesting limit of subprogram calls: "nested deeper than" 5 "levels".
inline QString nested_deeper_than() { return QStringLiteral("nested deeper than"); }
inline QString levels() { return QStringLiteral("levels"); }
// A port lost during a send: "Send Cancelled" + ": " + the port's error.
inline QString not_connected() { return text_of("T_NOT_CONNECTED"); }

}  // namespace tolvane::tx_text
