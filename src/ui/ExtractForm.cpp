#include "ExtractForm.h"

TExtractFrm::TExtractFrm(TPlatform& Platform, QWidget* Owner) : QDialog(Owner), platform_(Platform) {
    setObjectName(QStringLiteral("ExtractFrm"));
    setWindowTitle(QStringLiteral("Extract"));
    setFixedSize(428, 153);
}
