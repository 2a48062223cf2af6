#pragma once
// QScintilla's headers use the plain "signals" and "slots" keywords, which
// this project switches off (QT_NO_KEYWORDS); they are lent to it here only.

#ifndef signals
#define TOLVANE_QSCI_SIGNALS
#define signals Q_SIGNALS
#endif
#ifndef slots
#define TOLVANE_QSCI_SLOTS
#define slots Q_SLOTS
#endif

#include <Qsci/qsciscintilla.h>
#include <Qsci/qscilexercustom.h>

#ifdef TOLVANE_QSCI_SIGNALS
#undef signals
#undef TOLVANE_QSCI_SIGNALS
#endif
#ifdef TOLVANE_QSCI_SLOTS
#undef slots
#undef TOLVANE_QSCI_SLOTS
#endif
