// Style sheets of the main window's widgets that more than one view uses.
#ifndef PARVEX_APPSTYLES_H
#define PARVEX_APPSTYLES_H

namespace AppStyle {

// Import button: the clicked image appears only on hover, and pressing shows the normal image
// again.
inline constexpr const char* kImportButton =
    "QPushButton{border-image: url(:/img/ImportBtn.png);color: white;}"
    "QPushButton:hover{border-image: url(:/img/ImportBtnClicked.png);color: white;}"
    "QPushButton:pressed{border-image: url(:/img/ImportBtn.png);color: white;}";
// The text turns black on hover and is white otherwise.
inline constexpr const char* kBackButton =
    "QPushButton{border-image: url(:/img/BackBtn.png);color: white;}"
    "QPushButton:hover{border-image: url(:/img/BackBtnClicked.png);color: black;}"
    "QPushButton:pressed{border-image: url(:/img/BackBtn.png);color: white;}";
// Black text on the normal image, white on hover and while pressed, and pressing keeps the clicked
// image.
inline constexpr const char* kSaveButton =
    "QPushButton{border-image: url(:/img/SaveBtn.png);color: black;}"
    "QPushButton:hover{border-image: url(:/img/SaveBtnClicked.png);color: white;}"
    "QPushButton:pressed{border-image: url(:/img/SaveBtnClicked.png);color: white;}";
// The close and minimise buttons set no text colour, only their images.
inline constexpr const char* kCloseButton =
    "QPushButton{border-image: url(:/img/CloseBtn.png);}"
    "QPushButton:hover{border-image: url(:/img/CloseBtnClicked.png);}"
    "QPushButton:pressed{border-image: url(:/img/CloseBtnClicked.png);}";
inline constexpr const char* kMinimiseButton =
    "QPushButton{border-image: url(:/img/MinBtn.png);}"
    "QPushButton:hover{border-image: url(:/img/MinBtnClicked.png);}"
    "QPushButton:pressed{border-image: url(:/img/MinBtnClicked.png);}";
// Help button: white text in every state, with the clicked image on hover and while pressed.
inline constexpr const char* kHelpButton =
    "QPushButton{border-image: url(:/img/EnBtn.png);color: white;}"
    "QPushButton:hover{border-image: url(:/img/EnBtnClicked.png);color: white;}"
    "QPushButton:pressed{border-image: url(:/img/EnBtnClicked.png);color: white;}";
// Language menu entries use flat colours and no image, with red text on hover.
inline constexpr const char* kLanguageItem =
    "QPushButton{background-color:rgb(23, 30, 45); color:white; border:none;}"
    "QPushButton:hover{background-color:rgb(15, 21, 32); color:red; border:none;}";
// The language button's two sheets have no hover or pressed rules, so the button changes only when
// the other sheet is applied.
inline constexpr const char* kLanguageClosed = "QPushButton{border-image: url(:/img/LanBtn.png);color: white;}";
inline constexpr const char* kLanguageOpen = "QPushButton{border-image: url(:/img/LanBtnClicked.png);color: white;}";
// One image for every state of the button.
inline constexpr const char* kCancelButton = "QPushButton{border-image: url(:/img/取消.png);color: white;}";
// Result icons for a QLabel; border-image stretches the picture to the label's size.
inline constexpr const char* kSuccessImage = "QLabel{border-image:url(:/img/Success.png);}";
inline constexpr const char* kFailImage = "QLabel{border-image:url(:/img/Fail.png);}";

}  // namespace AppStyle

#endif
