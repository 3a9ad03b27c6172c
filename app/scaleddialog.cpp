/*
 * Subclasses call initScaling once their widgets exist; it records the design size and registers
 * the labels and buttons with an AutoResize that the dialog owns and deletes. place uses that
 * AutoResize, so it needs initScaling first; it then sizes and centres the dialog by a ratio and
 * rescales those children.
 */
#include "scaleddialog.h"

#include "autoresize.h"

#include <QFont>

#include <algorithm>

ScaledDialog::ScaledDialog(QWidget* parent) : QDialog(parent) {}

ScaledDialog::~ScaledDialog() { delete m_autoResize; }

void ScaledDialog::initScaling() {
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    m_designSize = size();
    m_autoResize = new AutoResize(this, static_cast<float>(width()), static_cast<float>(height()));
    m_autoResize->setAutoResizeFlag(AutoResize::LabelKind | AutoResize::ButtonKind);
    m_autoResize->pushAllResizeItem();
}

void ScaledDialog::place(const QRect& rect, double ratio) {
    const int w = m_designSize.width();
    const int h = m_designSize.height();
    // Example: rect 1000 wide at left 100, design width 400 and ratio 1.5 give width 600 and x =
    // (1000 − 600) / 2 + 100 = 300.
    const int x = static_cast<int>((rect.width() - ratio * w) * 0.5 + rect.left());
    const int y = static_cast<int>((rect.height() - ratio * h) * 0.5 + rect.top());
    setGeometry(x, y, static_cast<int>(ratio * w), static_cast<int>(ratio * h));
    m_autoResize->doAutoResize();
}

double ScaledDialog::clampedFontRatio(double ratio) { return std::clamp(ratio, 0.7, 1.2); }

void ScaledDialog::setScaledFont(QWidget* widget, const QString& family, int basePoints, double ratio) {
    widget->setFont(QFont(family, static_cast<int>(ratio * basePoints)));
}

QString ScaledDialog::languageFamily() const {
    return m_lanType == LAN_ENGLISH ? QStringLiteral("Arial") : QStringLiteral("Microsoft YaHei");
}
