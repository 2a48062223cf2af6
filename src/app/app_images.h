#pragma once
// The window's images, in two sizes (the larger above 150 pixels per inch).
// Indices as the frames use them: 0 lamp on, 1 lamp off; 2 Receive, 3 Send,
// 4 Receive with a script, 5 Send with a script, 6 Save, 7 Print (32 x 16 or
// 64 x 32); 8 Clear, 23 Reset (16 x 16 or 32 x 32).

#include <QPixmap>

namespace tolvane {

enum ImageIndex : int {
    ImageLampOn = 0, ImageLampOff = 1, ImageReceive = 2, ImageSend = 3,
    ImageReceiveScript = 4, ImageSendScript = 5, ImageSave = 6, ImagePrint = 7,
    ImageClear = 8, ImageReset = 23
};

// size_choice: 0 small, 1 large, 9 by the screen's density.
QPixmap app_image(int index, int size_choice = 9);
// The no-connection image of the machine list: 64 pixels on a scaled screen, else 48.
QPixmap bad_comm_image();

}  // namespace tolvane
