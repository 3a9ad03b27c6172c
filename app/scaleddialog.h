// Common ground of the program's small dialogs: frameless, translucent,
// drawn at a design size and scaled with the main window.
#ifndef PARVEX_SCALEDDIALOG_H
#define PARVEX_SCALEDDIALOG_H

#include "apptypes.h"

#include <QDialog>
#include <QRect>

class AutoResize;

class ScaledDialog : public QDialog {
public:
    ~ScaledDialog() override;

    void setLanType(LAN_TYPE type) { m_lanType = type; }

protected:
    explicit ScaledDialog(QWidget* parent);

    // Called once the form is built: makes the dialog frameless and
    // translucent and records its labels and buttons at the design size.
    void initScaling();

    // Centres the dialog, scaled by ratio, on rect (the main window's
    // geometry) and scales its children.
    void place(const QRect& rect, double ratio);

    // Dialog fonts follow the window's ratio within 0.7 to 1.2.
    static double clampedFontRatio(double ratio);
    // The font family at the integer part of ratio x basePoints.
    static void setScaledFont(QWidget* widget, const QString& family, int basePoints, double ratio);
    // Arial for English, Microsoft YaHei for both Chinese languages.
    QString languageFamily() const;

    LAN_TYPE m_lanType = LAN_ENGLISH;

private:
    AutoResize* m_autoResize = nullptr;
    QSize m_designSize;
};

#endif
