// Draws the program's pictures (backgrounds, buttons, marks) as RGBA PNG files.
// Usage: parvex_draw_images <output folder> <file name>...
// Every name must be one of the pictures below; each is drawn at its own
// pixel size. The pictures hold no text: button captions come from the widgets.
#include <QColor>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <cstdio>
#include <functional>
#include <map>

namespace {

// Shared palette: dark panel shades, the red accent and its lighter pressed shade, a grey for idle
// lines, a grey for disabled faces, and green for success.
const QColor kPanel(0x1E, 0x26, 0x38);
const QColor kPanelDark(0x15, 0x1B, 0x28);
const QColor kBorder(0x2C, 0x35, 0x48);
const QColor kAccent(0xF0, 0x39, 0x47);
const QColor kAccentLight(0xFF, 0x5B, 0x67);
const QColor kMuted(0x95, 0x9A, 0xA7);
const QColor kDisabled(0x4A, 0x52, 0x63);
const QColor kSuccess(0x2D, 0xBE, 0x6C);
const QColor kWhite(0xFF, 0xFF, 0xFF);

using Drawer = std::function<void(QPainter&, const QRectF&)>;

// One table entry: the image's pixel size and the function that paints it into a rectangle of that
// size at the origin.
struct Picture {
    int width;
    int height;
    Drawer draw;
};

QRectF inset(const QRectF& r, qreal d) { return r.adjusted(d, d, -d, -d); }

void fillRounded(QPainter& p, const QRectF& r, qreal radius, const QBrush& brush) {
    p.setPen(Qt::NoPen);
    p.setBrush(brush);
    p.drawRoundedRect(r, radius, radius);
}

// The rectangle is shrunk by half the pen width so the whole stroke stays inside it. With pen
// width 2 on 96x42, the path runs at 1..95 by 1..41 and the stroke covers 0..96 by 0..42, so no
// edge is clipped.
void outlineRounded(QPainter& p, const QRectF& r, qreal radius, const QColor& colour, qreal width) {
    p.setPen(QPen(colour, width));
    p.setBrush(Qt::NoBrush);
    const qreal half = width / 2;
    p.drawRoundedRect(inset(r, half), radius, radius);
}

// Draws the two diagonals of r with round caps; callers pass an inset rectangle so the caps stay
// clear of the disc edge.
void cross(QPainter& p, const QRectF& r, const QColor& colour, qreal width) {
    p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(r.topLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomLeft());
}

// The largest square that fits, scaled by fraction and centred. On 810x540 with 0.7 the side is
// 378, giving (216, 81, 378, 378).
QRectF centredSquare(const QRectF& r, qreal fraction) {
    const qreal side = std::min(r.width(), r.height()) * fraction;
    return QRectF(r.center().x() - side / 2, r.center().y() - side / 2, side, side);
}

// A sphere: a ring with one meridian and the equator, the mark of a 360 camera.
void globe(QPainter& p, const QRectF& r, const QColor& ring, const QColor& lines) {
    // For the 67x67 logo the square is 67*0.7 = 46.9, then 46.9*0.84 = 39.4 here, and the ring pen
    // is 7% of that, about 2.76 px.
    const QRectF box = centredSquare(r, 0.84);
    const qreal w = box.width() * 0.07;
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(lines, w * 0.6));
    // The meridian keeps the middle 40% of the width and the equator the middle 28% of the height.
    // Both use a thinner pen and are drawn before the ring, so the ring covers their ends.
    p.drawEllipse(box.adjusted(box.width() * 0.3, 0, -box.width() * 0.3, 0));
    p.drawEllipse(box.adjusted(0, box.height() * 0.36, 0, -box.height() * 0.36));
    p.setPen(QPen(ring, w));
    p.drawEllipse(inset(box, w / 2));
}

void background(QPainter& p, const QRectF& r) {
    // The gradient runs from top to bottom; the corner radius is a fixed 10 px, not scaled.
    QLinearGradient shade(r.topLeft(), r.bottomLeft());
    shade.setColorAt(0, kPanel);
    shade.setColorAt(1, kPanelDark);
    fillRounded(p, r, 10, shade);
}

void panel(QPainter& p, const QRectF& r) {
    const qreal radius = r.height() * 0.05;
    fillRounded(p, r, radius, kPanel);
    // The border is height/200 but at least 1 px: 2.23 px on the 446-high reminder panel, 1.59 on
    // the 318-high version panel.
    outlineRounded(p, r, radius, kBorder, std::max<qreal>(1, r.height() / 200));
}

void band(QPainter& p, const QRectF& r) {
    p.setPen(QPen(kBorder, std::max<qreal>(1, r.height() / 50)));
    // A single rule along the top edge, half a pixel down so it lands on pixel centres. Its width
    // is height/50 but at least 1 px: 2.16 on 108, 1.08 on 54.
    p.drawLine(QPointF(r.left(), r.top() + 0.5), QPointF(r.right(), r.top() + 0.5));
}

Drawer filledButton(const QColor& colour) {
    return [colour](QPainter& p, const QRectF& r) { fillRounded(p, r, r.height() * 0.16, colour); };
}

// The two command buttons overlap in the window's design, so their face
// keeps a clear margin on every side.
Drawer commandButton(const QColor& colour) {
    return [colour](QPainter& p, const QRectF& r) {
        // On 468x204 the margins are 37.44 and 24.48, giving a 393.12x155.04 face with a corner
        // radius of about 21.7.
        const QRectF face = r.adjusted(r.width() * 0.08, r.height() * 0.12, -r.width() * 0.08, -r.height() * 0.12);
        fillRounded(p, face, face.height() * 0.14, colour);
    };
}

Drawer outlinedButton(const QColor& line, const QColor& fill) {
    return [line, fill](QPainter& p, const QRectF& r) {
        fillRounded(p, r, r.height() * 0.16, fill);
        // The outline is height/24 but at least 1.5 px: 2.25 on 54-high buttons, 1.67 on 40 and
        // 2.83 on 68. A transparent fill leaves only the frame.
        outlineRounded(p, r, r.height() * 0.16, line, std::max<qreal>(1.5, r.height() / 24));
    };
}

Drawer closeMark(const QColor& mark, const QColor& disc) {
    return [mark, disc](QPainter& p, const QRectF& r) {
        p.setPen(Qt::NoPen);
        p.setBrush(disc);
        p.drawEllipse(r);
        // An inset of 32% on each side keeps the cross in the middle 36%. On 42 px the cross spans
        // 13.44..28.56 with a 3.36 px pen.
        cross(p, inset(r, r.width() * 0.32), mark, r.width() * 0.08);
    };
}

Drawer minimiseMark(const QColor& mark, const QColor& disc) {
    return [mark, disc](QPainter& p, const QRectF& r) {
        p.setPen(Qt::NoPen);
        p.setBrush(disc);
        p.drawEllipse(r);
        p.setPen(QPen(mark, r.width() * 0.08, Qt::SolidLine, Qt::RoundCap));
        // The x positions come from the width alone, so this relies on r starting at the origin,
        // as drawPicture's rectangle does.
        p.drawLine(QPointF(r.width() * 0.3, r.center().y()), QPointF(r.width() * 0.7, r.center().y()));
    };
}

// Round button behind the help button's "?" caption.
Drawer helpDisc(const QColor& line, const QColor& disc) {
    return [line, disc](QPainter& p, const QRectF& r) {
        const qreal w = r.width() * 0.06;
        p.setPen(QPen(line, w));
        p.setBrush(disc);
        // The ellipse is inset by the full pen width, which leaves a margin of half a pen outside
        // the stroke.
        p.drawEllipse(inset(r, w));
    };
}

// Language button: a framed field with a small triangle that points down
// while the drop-down is closed and up while it is open.
Drawer languageButton(bool open) {
    return [open](QPainter& p, const QRectF& r) {
        const qreal radius = r.height() * 0.2;
        fillRounded(p, r, radius, open ? kBorder : kPanelDark);
        outlineRounded(p, r, radius, kMuted, 2);
        // The triangle's centre is 0.6 heights in from the right edge. On 96x42 that is cx 70.8,
        // cy 21 and half-width s 6.72, with the tip s/2 above or below the centre.
        const qreal cx = r.right() - r.height() * 0.6;
        const qreal cy = r.center().y();
        const qreal s = r.height() * 0.16;
        QPainterPath tip;
        if (open) {
            tip.moveTo(cx - s, cy + s / 2);
            tip.lineTo(cx + s, cy + s / 2);
            tip.lineTo(cx, cy - s / 2);
        } else {
            tip.moveTo(cx - s, cy - s / 2);
            tip.lineTo(cx + s, cy - s / 2);
            tip.lineTo(cx, cy + s / 2);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(kWhite);
        p.drawPath(tip);
    };
}

Drawer folder(const QColor& colour) {
    return [colour](QPainter& p, const QRectF& r) {
        // Drawn on a 12-unit grid across the width; on 36 px a unit is 3, so the body spans 3..33
        // by 12..30 under a tab from 3 to 16.5.
        const qreal u = r.width() / 12;
        QPainterPath shape;
        shape.moveTo(u, 3 * u);
        shape.lineTo(4.5 * u, 3 * u);
        shape.lineTo(5.5 * u, 4 * u);
        shape.lineTo(11 * u, 4 * u);
        shape.lineTo(11 * u, 10 * u);
        shape.lineTo(u, 10 * u);
        shape.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawPath(shape);
    };
}

void savePathPlate(QPainter& p, const QRectF& r) {
    // A radius of half the height turns both ends into full semicircles.
    fillRounded(p, r, r.height() / 2, QColor(0x12, 0x18, 0x26));
    outlineRounded(p, r, r.height() / 2, kBorder, 1);
}

void successMark(QPainter& p, const QRectF& r) {
    p.setPen(Qt::NoPen);
    p.setBrush(kSuccess);
    p.drawEllipse(inset(r, 2));
    QPainterPath tick;
    // The tick points are fractions of width and height from the origin: on 98 px they fall at
    // about (27, 51), (43, 66) and (72, 35).
    tick.moveTo(r.width() * 0.28, r.height() * 0.52);
    tick.lineTo(r.width() * 0.44, r.height() * 0.67);
    tick.lineTo(r.width() * 0.73, r.height() * 0.36);
    p.setPen(QPen(kWhite, r.width() * 0.08, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);
}

void failMark(QPainter& p, const QRectF& r) {
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawEllipse(inset(r, 2));
    cross(p, inset(r, r.width() * 0.32), kWhite, r.width() * 0.08);
}

void infoMark(QPainter& p, const QRectF& r) {
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawEllipse(r);
    p.setBrush(kWhite);
    // A 16-unit grid; on the 16 px icon a unit is one pixel, so the dot is at (7, 3), 2x2, and the
    // stem runs from y 6.5 to 13.
    const qreal u = r.width() / 16;
    p.drawEllipse(QRectF(7 * u, 3 * u, 2 * u, 2 * u));
    p.drawRect(QRectF(7 * u, 6.5 * u, 2 * u, 6.5 * u));
}

void logo(QPainter& p, const QRectF& r) { globe(p, centredSquare(r, 0.7), kAccent, kWhite); }

// The globe sits inside a 12% inset of a tile with 18% rounded corners; only the ring colour
// differs between the two app icons.
Drawer appIcon(const QColor& ring) {
    return [ring](QPainter& p, const QRectF& r) {
        fillRounded(p, r, r.width() * 0.18, kPanel);
        globe(p, inset(r, r.width() * 0.12), ring, kWhite);
    };
}

const std::map<QString, Picture>& pictures() {
    // Built once on first use and shared by every lookup; keys are exact file names, each mapped
    // to its pixel size and painter.
    static const std::map<QString, Picture> table = {
        {"6358.png", {810, 540, background}},
        {"Icon.png", {67, 67, logo}},
        {"ImportBtn.png", {468, 204, commandButton(kAccent)}},
        {"ImportBtnClicked.png", {468, 204, commandButton(kAccentLight)}},
        {"ImportBtnDisable.png", {468, 204, commandButton(kDisabled)}},
        {"BackBtn.png", {186, 54, outlinedButton(kMuted, Qt::transparent)}},
        {"BackBtnClicked.png", {186, 54, outlinedButton(kWhite, kWhite)}},
        {"CloseBtn.png", {42, 42, closeMark(kMuted, Qt::transparent)}},
        {"CloseBtnClicked.png", {42, 42, closeMark(kWhite, kAccent)}},
        {"CloseBtnDisable.png", {42, 42, closeMark(kDisabled, Qt::transparent)}},
        {"MinBtn.png", {42, 42, minimiseMark(kMuted, Qt::transparent)}},
        {"MinBtnClicked.png", {42, 42, minimiseMark(kWhite, kBorder)}},
        {"EnBtn.png", {42, 42, helpDisc(kMuted, Qt::transparent)}},
        {"EnBtnClicked.png", {42, 42, helpDisc(kAccent, kAccent)}},
        {"LanBtn.png", {96, 42, languageButton(false)}},
        {"LanBtnClicked.png", {96, 42, languageButton(true)}},
        {"SaveBtn.png", {36, 36, folder(kMuted)}},
        {"SaveBtnClicked.png", {36, 36, folder(kWhite)}},
        {"SaveBtnDisable.png", {36, 36, folder(kDisabled)}},
        {"SavePathBackImg.png", {406, 40, savePathPlate}},
        {"取消.png", {124, 40, outlinedButton(kAccent, Qt::transparent)}},
        {"取消中.png", {248, 80, filledButton(kDisabled)}},
        {"Success.png", {98, 98, successMark}},
        {"Fail.png", {98, 98, failMark}},
        {"Reminder_Background.png", {714, 446, panel}},
        {"Reminder_BtnBack.png", {624, 108, band}},
        {"Reminder_Cancel.png", {160, 68, outlinedButton(kMuted, Qt::transparent)}},
        {"Reminder_Sure.png", {160, 68, filledButton(kAccent)}},
        {"Reminder_IKnow.png", {192, 68, filledButton(kAccent)}},
        {"VersionBackImg.png", {357, 318, panel}},
        {"VersionIcon.png", {16, 16, infoMark}},
        {"VersionCloseBtn.png", {21, 21, closeMark(kMuted, Qt::transparent)}},
        {"VersionOkBtn.png", {187, 34, filledButton(kAccent)}},
        {"VersionOkBtnBack.png", {312, 54, band}},
        {"AppIcon.png", {1024, 1024, appIcon(kAccent)}},
        {"qzb_AppIcon.png", {1024, 1024, appIcon(kSuccess)}},
        {"qzb_Icon.png", {134, 134, logo}},
        {"VersionUpdateBtn.png", {187, 34, filledButton(kAccent)}},
    };
    return table;
}

bool drawPicture(const QString& folder, const QString& name) {
    const auto found = pictures().find(name);
    if (found == pictures().end()) {
        std::fprintf(stderr, "unknown picture: %s\n", name.toUtf8().constData());
        return false;
    }
    const Picture& picture = found->second;
    // ARGB32 filled with transparency, so anything a painter leaves untouched stays see-through in
    // the PNG.
    QImage image(picture.width, picture.height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        picture.draw(painter, QRectF(0, 0, picture.width, picture.height));
    }
    const QString path = folder + "/" + name;
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", path.toUtf8().constData());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Only the folder is required; with no names after it, the folder is still made and the
    // program exits 0.
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <output folder> <file name>...\n", argv[0]);
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // mkpath also succeeds when the folder already exists, and makes any missing parents.
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }
    // Names are decoded as UTF-8 to match the table's keys. The first unknown name or failed write
    // stops the run with exit 1, and pictures already written stay on disk.
    for (int i = 2; i < argc; ++i) {
        if (!drawPicture(folder, QString::fromUtf8(argv[i]))) return 1;
    }
    return 0;
}
