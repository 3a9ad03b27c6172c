// Proportional resizing of a window's child widgets from a design size.
#ifndef PARVEX_AUTORESIZE_H
#define PARVEX_AUTORESIZE_H

#include <QList>
#include <QMap>
#include <QRect>

class QObject;
class QWidget;

// Records the geometry of the chosen kinds of child widgets while the window
// is at its design size, and on every doAutoResize() places each of them at
// that geometry scaled by the window's current width and height ratios.
// Widgets that a form keeps in a "layoutWidget" container are left to the
// container's layout; the container itself is scaled.
class AutoResize {
public:
    // Kinds of widgets collected by pushAllResizeItem(), as flag bits.
    enum ResizeKind {
        LabelKind = 1,
        ButtonKind = 2,
        TextEditKind = 4,
        ComboBoxKind = 8,
        ProgressBarKind = 16,
    };

    AutoResize(QWidget* obj, float baseWidth, float baseHeight);

    void setAutoResizeFlag(int flag);
    void addOtherItem(QWidget* widget);
    void addIgnoreItem(QWidget* widget);
    void pushAllResizeItem();
    void doAutoResize();
    void calculateResizeRatio();

    float getBaseWidth() const { return m_baseWidth; }
    float getBaseHeight() const { return m_baseHeight; }
    float getHorResizeRatio() const { return m_horRatio; }
    float getVerResizeRatio() const { return m_verRatio; }
    float getFontResizeRatio() const { return m_fontRatio; }

private:
    void dealLayoutItems();
    void ignoreAllChiledren(QObject* container);
    template <typename Kind>
    void recordAll();
    void record(QWidget* widget);

    bool m_ready = false;
    QMap<QWidget*, QRect> m_resizeMap;
    QList<QWidget*> m_otherItems;
    QList<QWidget*> m_ignoreItems;
    int m_flag = 0;
    float m_horRatio = 1.0f;
    float m_verRatio = 1.0f;
    float m_fontRatio = 1.0f;
    float m_baseWidth;
    float m_baseHeight;
    QWidget* m_widget;
};

#endif
