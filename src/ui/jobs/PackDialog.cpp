// SPDX-License-Identifier: GPL-3.0-or-later
#include "PackDialog.h"

#include <QDir>
#include <QLabel>
#include <QStringList>

#include "CoreText.h"
#include "NumberText.h"

namespace {

// Names the source and the target archives of a pack job at the top of the dialog, then runs that
// job through WritePack. setJob has to come first: it stores the source and the plan, and hasJob
// goes by the plan's archives. write hands over the same two objects on the run's thread, so
// neither may be replaced until the run has ended.
QString Leaf(const std::string& Path) {
    // The part after the last slash: "out/a.bin" gives "a.bin", a path without a slash comes back
    // whole, and one ending in a slash gives an empty name.
    const std::size_t cut = Path.rfind('/');
    return FromCore(cut == std::string::npos ? Path : Path.substr(cut + 1));
}

} // namespace

TPackDialog::TPackDialog(TPlatform& Platform, QWidget* Owner)
    : TWriteDialog(Platform, Owner, QStringLiteral("PackDialog"), QStringLiteral("New archive"),
                   QStringLiteral("Packed")) {}

void TPackDialog::setJob(TPackSource Source, TPackPlan Plan) {
    source_ = std::move(Source);
    plan_ = std::move(Plan);
    std::uint64_t bytes = 0;
    for (const TPackFile& file : source_.files)
        bytes += file.size;
    showJobText(QStringLiteral("Packing ") +
                FormatCount(static_cast<std::int64_t>(source_.files.size()), "file", "files") +
                QStringLiteral(" (") + FormatSize(static_cast<std::int64_t>(bytes)) +
                QStringLiteral(") from \"") + QDir::toNativeSeparators(FromCore(source_.root)) +
                u'"');
    QStringList names;
    for (const TPackArchive& archive : plan_.archives)
        names << u'"' + Leaf(archive.path) + u'"';
    const QString into = QStringLiteral("Into ") + names.join(QStringLiteral(", "));
    // Fitted to the label's width at this moment; the tooltip keeps the full list of names for
    // when the middle is cut out.
    currentFileLabel->setText(currentFileLabel->fontMetrics().elidedText(
        into, Qt::ElideMiddle, currentFileLabel->width()));
    currentFileLabel->setToolTip(into);
    resetRun();
}

void TPackDialog::clearJob() {
    // An empty plan makes hasJob false, so a later start returns without running.
    source_ = {};
    plan_ = {};
}

bool TPackDialog::write(unsigned Threads, const TPackProgress& Progress, TPackReport& Report,
                        std::string& Error) {
    return WritePack(source_, plan_, Threads, Progress, Report, Error);
}
