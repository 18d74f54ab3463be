#include "About.h"

TAboutFrm::TAboutFrm(TPlatform& Platform, QWidget* Owner) : QDialog(Owner), platform_(Platform) {
    setObjectName(QStringLiteral("AboutFrm"));
    setWindowTitle(QStringLiteral("About"));
    setFixedSize(304, 173);
}
