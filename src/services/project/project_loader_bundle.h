#pragma once
// Unpacking a bundle into its working folder, entry by entry, within the
// bounds of ProjectExtractionLimits. It blocks in the ZIP library and the
// file system: the loader runs it on a worker of its own.

#include <functional>
#include <memory>

#include <QString>

#include "services/project/project_loader.h"
#include "services/project/project_loader_workspace.h"

namespace ProjectBundle {

struct Extraction {
    QString bundle;    // the ZIP file, known to exist
    QString workspace; // an empty folder
    ProjectExtractionLimits limits;
    // Called with 0.12 once the archive is open, 0.15 once its entries are
    // listed and checked, and then once per written entry up to 0.8; from
    // the extracting thread.
    std::function<void(double)> report;
    // A line for the log, from the extracting thread.
    std::function<void(QString)> warn;
    // The working folder's claim and this load's generation: once a newer
    // load took the folder over, the extraction stops before its next
    // change in the folder and at its next pause within an entry.
    std::shared_ptr<ProjectWorkspace::Claim> claim;
    quint64 generation = 0;
};

// Writes every file entry of the bundle below the working folder, in archive
// order, skipping (and logging) names that would leave it. Throws
// ProjectLoadError (or ProjectFileSystemError) on failure and
// ProjectLoadSuperseded when a newer load took the folder over.
void extract(const Extraction& job);

} // namespace ProjectBundle
