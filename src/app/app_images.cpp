/*
 * Draws the window's button and lamp images at run time. Lamps are painted as shaded circles, and
 * the other button images come from the style's standard icons. The transfer buttons get an image
 * twice as wide as it is high, which can carry a script mark. app_image picks the size on each
 * call from the size choice and the screen, then chooses the drawing by index.
 */
#include "app/app_images.h"

#include "app/screen_density.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QStyle>

namespace tolvane {
namespace {

QPixmap lamp(bool on, int side)
{
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = on ? QColor(0, 200, 0) : QColor(90, 90, 90);
    // The gradient's centre sits up and left of the middle, so the lamp is lightest there and
    // shades out to its own colour at the rim.
    QRadialGradient gradient(side * 0.35, side * 0.35, side * 0.6);
    gradient.setColorAt(0, colour.lighter(160));
    gradient.setColorAt(1, colour);
    p.setBrush(gradient);
    // The pen is about a twentieth of the side wide (1.5 pixels for a 20-pixel lamp), and the
    // circle is inset by one pixel so its outline is not cut off at the image's edge.
    p.setPen(QPen(Qt::black, side / 20.0 + 0.5));
    p.drawEllipse(QRectF(1, 1, side - 2, side - 2));
    return pixmap;
}

QIcon standard(QStyle::StandardPixmap which)
{
    return QApplication::style()->standardIcon(which);
}

// An icon on the left of a wide image, with a small "S" mark on the right for
// buttons whose transfer runs a script.
QPixmap wide(const QIcon& icon, int height, bool script_mark)
{
    QPixmap pixmap(height * 2, height);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.drawPixmap(0, 0, icon.pixmap(height, height));
    if (script_mark) {
        QFont font = p.font();
        font.setBold(true);
        font.setPixelSize(height - 2);
        p.setFont(font);
        p.setPen(QColor(128, 0, 128));
        p.drawText(QRect(height, 0, height, height), Qt::AlignCenter, QStringLiteral("S"));
    }
    return pixmap;
}

}  // namespace

QPixmap app_image(int index, int size_choice)
{
    // Only 1, or 9 on a dense screen, gives the large set; 0 and any other value give the small
    // one. Lamps are 20 or 40 pixels, and every other image builds on a 16 or 32 pixel unit.
    const bool large = size_choice == 1 || (size_choice == 9 && large_images());
    const int unit = large ? 32 : 16;
    switch (index) {
    case ImageLampOn: return lamp(true, large ? 40 : 20);
    case ImageLampOff: return lamp(false, large ? 40 : 20);
    case ImageReceive: return wide(standard(QStyle::SP_ArrowLeft), unit, false);
    case ImageSend: return wide(standard(QStyle::SP_ArrowRight), unit, false);
    case ImageReceiveScript: return wide(standard(QStyle::SP_ArrowLeft), unit, true);
    case ImageSendScript: return wide(standard(QStyle::SP_ArrowRight), unit, true);
    case ImageSave: return wide(standard(QStyle::SP_DialogSaveButton), unit, false);
    case ImagePrint: return wide(standard(QStyle::SP_FileDialogDetailedView), unit, false);
    case ImageClear: return standard(QStyle::SP_DialogDiscardButton).pixmap(unit, unit);
    case ImageReset: return standard(QStyle::SP_BrowserReload).pixmap(unit, unit);
    // An index with no image gives a null pixmap.
    default: return QPixmap();
    }
}

QPixmap bad_comm_image()
{
    const int side = screen_scale() > 1 ? 64 : 48;
    return standard(QStyle::SP_MessageBoxCritical).pixmap(side, side);
}

}  // namespace tolvane
