#pragma once

#include <QFont>

namespace harvolen {

// The font of the window and its dialogs: Tahoma 8 point. Where Tahoma is
// missing, a condensed sans face stands in, so that the captions keep about
// Tahoma's width and the fixed dialog sizes hold their texts.
QFont UiFont();

}  // namespace harvolen
