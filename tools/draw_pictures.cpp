// Draws the program's pictures: the link LEDs, the application icon and the pictures that the
// style sheet refers to. The PNG and ICO files it writes are committed; run it again only after
// changing a drawing here. From the repository root:
//
//   g++ -std=c++20 -fPIC tools/draw_pictures.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/draw_pictures && QT_QPA_PLATFORM=offscreen /tmp/draw_pictures src
//
// The argument is the source folder; pictures land in <src>/image and <src>/ui/psblack.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>

#include <cstdio>
#include <functional>

namespace {

// One palette for everything, matching psblue.css.
const QColor BLUE(0x2d, 0x7b, 0xe5);
// BLUE_DARK draws the arrows, the borders of checked boxes and the gauge's lower gradient stop and
// rim.
const QColor BLUE_DARK(0x1f, 0x5f, 0xb8);
const QColor BLUE_LIGHT(0xe8, 0xf1, 0xfd);
const QColor BORDER(0x9d, 0xb7, 0xd9);
const QColor GREY(0xb4, 0xbe, 0xcb);
const QColor GREY_LIGHT(0xee, 0xf1, 0xf5);

// Set by save on any write error; main still draws every picture and returns 1 at the end.
bool failed = false;

// Paints into a premultiplied image that starts fully transparent, so anything draw leaves
// untouched stays see-through in the file.
void save(const QString& path, int width, int height, const std::function<void(QPainter&)>& draw)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The painter lives only inside this block, so painting has ended before the image is
        // converted and written.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        draw(p);
    }
    // QImageWriter picks the file format from the path's suffix, PNG or ICO here.
    QImageWriter writer(path);
    // The image is converted to straight (not premultiplied) ARGB before writing.
    if (!writer.write(image.convertToFormat(QImage::Format_ARGB32))) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(writer.errorString()));
        failed = true;
    }
}

// A filled triangle in a size x size square pointing up, turned by `degrees` clockwise.
void triangle(QPainter& p, int size, qreal degrees, const QColor& colour)
{
    p.save();
    // Rotation is about the square's centre; the apex sits h above it and the base 0.75h below.
    // For size 10, h = 3: apex at y 2, base at y 7.25, base 7.5 wide.
    p.translate(size / 2.0, size / 2.0);
    p.rotate(degrees);
    const qreal h = size * 0.30;
    QPainterPath path;
    path.moveTo(0, -h);
    path.lineTo(h * 1.25, h * 0.75);
    path.lineTo(-h * 1.25, h * 0.75);
    path.closeSubpath();
    p.fillPath(path, colour);
    p.restore();
}

// An open chevron pointing left or right, for the calendar's month buttons.
void chevron(QPainter& p, int size, bool right, const QColor& colour)
{
    // The stroke scales with the size: 2 px wide at 16.
    QPen pen(colour, size / 8.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    const qreal c = size / 2.0;
    const qreal d = size * 0.22;
    const qreal s = right ? 1 : -1;
    // For size 16 and right: c = 8, d = 3.52, points (5.49, 0.96), (11.52, 8), (5.49, 15.04); for
    // left, s = -1 mirrors them about x = 8.
    p.drawPolyline(QPolygonF{QPointF(c - s * d / 1.4, c - 2 * d), QPointF(c + s * d, c),
                             QPointF(c - s * d / 1.4, c + 2 * d)});
}

void checkbox(QPainter& p, int size, const QColor& border, const QColor& fill)
{
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    // The 0.5 offset puts the 1 px border on pixel centres, so at 13 the rectangle runs from 0.5
    // to 12.5 and stays crisp.
    p.drawRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), 2.5, 2.5);
}

void tick(QPainter& p, int size, const QColor& colour)
{
    // No brush, so the polyline is stroked and not filled.
    p.setPen(QPen(colour, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // At size 13 the tick runs (3.12, 6.76), (5.59, 9.23), (10.01, 3.9).
    p.drawPolyline(QPolygonF{QPointF(size * 0.24, size * 0.52), QPointF(size * 0.43, size * 0.71),
                             QPointF(size * 0.77, size * 0.30)});
}

void radio(QPainter& p, int size, const QColor& border, const QColor& fill, const QColor& dot)
{
    p.setPen(QPen(border, 1.2));
    p.setBrush(fill);
    // Inset by 0.75, so the 1.2 px pen stays inside the picture.
    p.drawEllipse(QRectF(0.75, 0.75, size - 1.5, size - 1.5));
    // Callers pass a default QColor {}, which is invalid, for radios that get no dot.
    if (dot.isValid()) {
        p.setPen(Qt::NoPen);
        p.setBrush(dot);
        // At size 15 the dot's radius is 3.45.
        const qreal r = size * 0.23;
        p.drawEllipse(QPointF(size / 2.0, size / 2.0), r, r);
    }
}

void led(QPainter& p, int size, const QColor& centre, const QColor& edge, const QColor& ring)
{
    // Inset by 1.5 to make room for the 1.5 px ring.
    const QRectF body(1.5, 1.5, size - 3, size - 3);
    // The focal point is moved up and left by size/8 (3 px at 24), so the brightest spot sits
    // off-centre.
    QRadialGradient glow(body.center(), body.width() / 2, body.center() - QPointF(size / 8.0, size / 8.0));
    glow.setColorAt(0.0, centre.lighter(160));
    glow.setColorAt(0.45, centre);
    glow.setColorAt(1.0, edge);
    p.setPen(QPen(ring, 1.5));
    p.setBrush(glow);
    p.drawEllipse(body);
    // A small highlight so the lamp reads as round.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 110));
    // At 24 the highlight is the rectangle (6.72, 4.8, 6.24 × 4.32), in the upper left of the
    // lamp.
    p.drawEllipse(QRectF(size * 0.28, size * 0.20, size * 0.26, size * 0.18));
}

// A gauge dial: blue disc, white scale arc with ticks, a needle and its hub.
void gauge(QPainter& p, int size)
{
    const QPointF c(size / 2.0, size / 2.0);
    // One pixel less than half the size, so the rim stays inside the picture.
    const qreal r = size / 2.0 - 1;
    QLinearGradient disc(0, 0, 0, size);
    disc.setColorAt(0, BLUE.lighter(115));
    disc.setColorAt(1, BLUE_DARK);
    p.setPen(QPen(BLUE_DARK.darker(130), size / 32.0));
    p.setBrush(disc);
    p.drawEllipse(c, r, r);

    const qreal arc = r * 0.72;
    p.setPen(QPen(Qt::white, size / 16.0, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // QPainter arc angles are in sixteenths of a degree, counter-clockwise from three o'clock:
    // from -30° through 240° to 210°, which leaves the gap at the bottom.
    p.drawArc(QRectF(c.x() - arc, c.y() - arc, 2 * arc, 2 * arc), -30 * 16, 240 * 16);
    // Nine ticks at 30° steps from 210° down to -30°, matching the arc's ends. Even ticks are
    // wider (size/24) and go inward from 0.80 to 0.70 of the arc radius; odd ticks are narrower
    // (size/40) and go outward to 0.90.
    for (int i = 0; i <= 8; ++i) {
        const qreal a = qDegreesToRadians(210.0 - i * 30.0);
        // The sine is negated because y grows downward on screen.
        const QPointF dir(std::cos(a), -std::sin(a));
        p.setPen(QPen(Qt::white, size / (i % 2 ? 40.0 : 24.0), Qt::SolidLine, Qt::RoundCap));
        p.drawLine(c + dir * arc * 0.80, c + dir * arc * (i % 2 ? 0.90 : 0.70));
    }
    // 50° puts the needle between the ticks at 60° (i = 5) and 30° (i = 6).
    const qreal needle = qDegreesToRadians(50.0);
    const QPointF tip = c + QPointF(std::cos(needle), -std::sin(needle)) * arc * 0.95;
    p.setPen(QPen(QColor(0xff, 0xb0, 0x20), size / 18.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c, tip);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    // The hub is drawn last, over the needle's root.
    p.drawEllipse(c, size / 10.0, size / 10.0);
}

} // namespace

int main(int argc, char** argv)
{
    // Created before the argument check, so Qt's own options are taken out of argc and argv first,
    // and before any image is painted.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <source folder>\n", argv[0]);
        // Exit code 2 for wrong usage, kept apart from 1 for failed writes.
        return 2;
    }
    const QDir src(QString::fromLocal8Bit(argv[1]));
    // mkpath makes the folders under the source folder, and folders that already exist are left as
    // they are.
    src.mkpath("image");
    src.mkpath("ui/psblack");
    const auto image = [&](const QString& name) { return src.filePath("image/" + name); };
    const auto pic = [&](const QString& name) { return src.filePath("ui/psblack/" + name); };

    save(image("led_on.png"), 24, 24, [](QPainter& p) {
        led(p, 24, QColor(0x3c, 0xd8, 0x5a), QColor(0x1a, 0x8f, 0x34), QColor(0x14, 0x6b, 0x28));
    });
    save(image("led_off.png"), 24, 24, [](QPainter& p) {
        led(p, 24, QColor(0x8a, 0x93, 0xa0), QColor(0x4a, 0x52, 0x5e), QColor(0x3a, 0x40, 0x4a));
    });
    // The same gauge at 64 px, written as ICO by its suffix.
    save(image("app_icon_trimmed.ico"), 64, 64, [](QPainter& p) { gauge(p, 64); });
    // The desktop entry's icon in an installed package (hicolor theme, 256×256).
    save(image("app_icon_256.png"), 256, 256, [](QPainter& p) { gauge(p, 256); });

    // Arrows for scroll bars, spin boxes and combo boxes.
    save(pic("add_top.png"), 10, 10, [](QPainter& p) { triangle(p, 10, 0, BLUE_DARK); });
    // Rotations turn the upward triangle clockwise: 90 right, 180 down, 270 left.
    save(pic("add_right.png"), 10, 10, [](QPainter& p) { triangle(p, 10, 90, BLUE_DARK); });
    save(pic("add_bottom.png"), 10, 10, [](QPainter& p) { triangle(p, 10, 180, BLUE_DARK); });
    save(pic("add_left.png"), 10, 10, [](QPainter& p) { triangle(p, 10, 270, BLUE_DARK); });
    save(pic("branch_close.png"), 10, 10, [](QPainter& p) { triangle(p, 10, 90, BLUE); });
    save(pic("branch_open.png"), 10, 10, [](QPainter& p) { triangle(p, 10, 180, BLUE); });
    save(pic("calendar_prevmonth.png"), 16, 16, [](QPainter& p) { chevron(p, 16, false, Qt::white); });
    save(pic("calendar_nextmonth.png"), 16, 16, [](QPainter& p) { chevron(p, 16, true, Qt::white); });

    // A const int with a constant initializer, so the lambdas below can read it without capturing.
    const int box = 13;
    save(pic("checkbox_unchecked.png"), box, box, [](QPainter& p) { checkbox(p, box, BORDER, Qt::white); });
    save(pic("checkbox_unchecked_disable.png"), box, box,
         [](QPainter& p) { checkbox(p, box, GREY, GREY_LIGHT); });
    save(pic("checkbox_checked.png"), box, box, [](QPainter& p) {
        checkbox(p, box, BLUE_DARK, BLUE);
        tick(p, box, Qt::white);
    });
    save(pic("checkbox_checked_disable.png"), box, box, [](QPainter& p) {
        checkbox(p, box, GREY, GREY_LIGHT);
        tick(p, box, GREY.darker(120));
    });
    // A solid 6 × 6 square from 3.5 to 9.5 inside the 13 px box instead of a tick.
    save(pic("checkbox_parcial.png"), box, box, [](QPainter& p) {
        checkbox(p, box, BLUE, Qt::white);
        p.fillRect(QRectF(3.5, 3.5, box - 7, box - 7), BLUE);
    });
    save(pic("checkbox_parcial_disable.png"), box, box, [](QPainter& p) {
        checkbox(p, box, GREY, GREY_LIGHT);
        p.fillRect(QRectF(3.5, 3.5, box - 7, box - 7), GREY);
    });

    const int dot = 15;
    save(pic("radiobutton_unchecked.png"), dot, dot, [](QPainter& p) { radio(p, dot, BORDER, Qt::white, {}); });
    // The same unchecked radio with a BLUE border and a BLUE_LIGHT fill.
    save(pic("radiobutton_unchecked1.png"), dot, dot, [](QPainter& p) { radio(p, dot, BLUE, BLUE_LIGHT, {}); });
    save(pic("radiobutton_unchecked_disable.png"), dot, dot,
         [](QPainter& p) { radio(p, dot, GREY, GREY_LIGHT, {}); });
    save(pic("radiobutton_checked.png"), dot, dot, [](QPainter& p) { radio(p, dot, BLUE, Qt::white, BLUE); });
    save(pic("radiobutton_checked1.png"), dot, dot,
         [](QPainter& p) { radio(p, dot, BLUE_DARK, BLUE_LIGHT, BLUE_DARK); });
    save(pic("radiobutton_checked_disable.png"), dot, dot,
         [](QPainter& p) { radio(p, dot, GREY, GREY_LIGHT, GREY.darker(120)); });

    // Returns 1 if any picture failed to write, after all were tried.
    return failed ? 1 : 0;
}
