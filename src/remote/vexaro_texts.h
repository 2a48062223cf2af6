/*
 * These are the operator texts of the Vexaro actions. They are built fresh on each call, and
 * linked shows the first two of them as message boxes.
 */
#pragma once
// The texts of the Vexaro link.

#include <QString>

namespace tolvane::vexaro::text {

inline QString not_installed() { return QStringLiteral("This Feature Requires Vexaro Editor to be Installed"); }  // T_THIS_FEATURE_REQUIRES_VEXARO_EDITOR_TO_BE_INSTALLED
inline QString unable_to_link() { return QStringLiteral("Unable to Link to Vexaro"); }  // T_UNABLE_TO_LINK_TO_VEXARO
inline QString waiting_for_start() { return QStringLiteral("Vexaro DNC Waiting for Start"); }  // T_VEXARO_DNC_WAITING_FOR_START
inline QString loaded() { return QStringLiteral("Loaded from Vexaro"); }

}  // namespace tolvane::vexaro::text
