#pragma once
// Unpacking a bundle into its working folder, entry by entry, within the
// bounds of ProjectExtractionLimits.

#include <functional>

#include <QString>
#include <QCoroTask>

#include "services/project/project_loader.h"

namespace ProjectBundle {

struct Extraction {
    QString bundle;    // the ZIP file, known to exist
    QString workspace; // an empty folder
    ProjectExtractionLimits limits;
    // Called with 0.12 once the archive is open, 0.15 once its entries are
    // listed and checked, and then once per written entry up to 0.8.
    std::function<void(double)> report;
    // True once a newer load of the same bundle has started: the extraction
    // stops at its next pause.
    std::function<bool()> superseded;
};

// Writes every file entry of the bundle below the working folder, in archive
// order, skipping (and logging) names that would leave it. Throws
// ProjectLoadError (or ProjectFileSystemError) on failure.
QCoro::Task<> extract(Extraction job);

} // namespace ProjectBundle
