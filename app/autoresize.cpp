/*
 * Scales a window's child widgets in proportion to the window. Construction finds the form's
 * layout containers, marks them for scaling and marks their children to be ignored.
 * pushAllResizeItem, called while the window is at its design size, records the extra items and
 * every child of the flagged kinds, then drops the ignored ones. doAutoResize multiplies each
 * recorded rectangle by the current width and height ratios.
 */
#include "autoresize.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDebug>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QTextEdit>

#include <algorithm>
#include <cstdlib>

AutoResize::AutoResize(QWidget* obj, float baseWidth, float baseHeight)
    : m_baseWidth(baseWidth), m_baseHeight(baseHeight), m_widget(obj) {
    // Runs at construction, so only containers the form holds at that moment are added
    // automatically.
    dealLayoutItems();
}

void AutoResize::setAutoResizeFlag(int flag) { m_flag = flag; }

void AutoResize::addOtherItem(QWidget* widget) { m_otherItems.append(widget); }

void AutoResize::addIgnoreItem(QWidget* widget) { m_ignoreItems.append(widget); }

// A form's "layoutWidget" containers are scaled as a whole and their layout
// places their children, so the children are kept out of the resize map.
void AutoResize::dealLayoutItems() {
    const QList<QLayout*> layouts = m_widget->findChildren<QLayout*>();
    for (QLayout* layout : layouts) {
        QObject* parent = layout->parent();
        const QString parentName = parent ? parent->objectName() : QString();
        qDebug() << "layout parent->" << parentName;
        auto* container = qobject_cast<QWidget*>(parent);
        if (container && parentName.contains("layoutWidget")) {
            qDebug() << "find layoutWidget->" << layout;
            m_otherItems.append(container);
            ignoreAllChiledren(container);
        }
    }
}

void AutoResize::ignoreAllChiledren(QObject* container) {
    // Only direct children are ignored; deeper descendants of a flagged kind are still recorded.
    for (QObject* child : container->children()) {
        if (auto* widget = qobject_cast<QWidget*>(child)) m_ignoreItems.append(widget);
    }
}

void AutoResize::record(QWidget* widget) {
    const QRect g = widget->geometry();
    // Keyed by widget, so a widget matched both as an extra item and by its kind is stored once.
    m_resizeMap.insert(widget, QRect(g.x(), g.y(), std::abs(g.width()), std::abs(g.height())));
}

template <typename Kind>
void AutoResize::recordAll() {
    for (Kind* widget : m_widget->findChildren<Kind*>()) record(widget);
}

void AutoResize::pushAllResizeItem() {
    for (QWidget* widget : std::as_const(m_otherItems)) record(widget);
    if (m_flag & LabelKind) recordAll<QLabel>();
    if (m_flag & ComboBoxKind) recordAll<QComboBox>();
    if (m_flag & ButtonKind) recordAll<QAbstractButton>();
    if (m_flag & TextEditKind) recordAll<QTextEdit>();
    if (m_flag & ProgressBarKind) recordAll<QProgressBar>();
    // Removal comes after all recording, so an ignored widget stays out even when its kind is
    // flagged.
    for (QWidget* widget : std::as_const(m_ignoreItems)) m_resizeMap.remove(widget);
    m_ready = true;
}

void AutoResize::calculateResizeRatio() {
    m_horRatio = static_cast<float>(m_widget->width()) / m_baseWidth;
    m_verRatio = static_cast<float>(m_widget->height()) / m_baseHeight;
    // With a base of 1280x720 and a window of 1920x900, the ratios are 1.5 and 1.25 and the font
    // ratio is 1.25.
    m_fontRatio = std::min(m_horRatio, m_verRatio);
}

void AutoResize::doAutoResize() {
    calculateResizeRatio();
    // Ratios are updated even before pushAllResizeItem, so the getters work early, but nothing is
    // moved.
    if (!m_ready) return;
    for (auto it = m_resizeMap.cbegin(); it != m_resizeMap.cend(); ++it) {
        const QRect& g = it.value();
        // A widget recorded at (100, 40, 200, 30) with ratios 1.5 and 1.25 goes to (150, 50, 300,
        // 37); the int casts truncate.
        it.key()->setGeometry(static_cast<int>(g.x() * m_horRatio), static_cast<int>(g.y() * m_verRatio),
                              static_cast<int>(g.width() * m_horRatio), static_cast<int>(g.height() * m_verRatio));
    }
}
