#pragma once
// The input of the loader benchmark: a bundle shaped like a large real panel
// project (a couple of thousand pictures and icons, a few large media files,
// a project document of about 20 MB), generated from a fixed seed so that
// every run and every machine measures the same bytes.

#include <cstdint>
#include <optional>

#include <QByteArray>
#include <QString>

namespace LoaderBenchCorpus {

struct Options {
    // Multiplies the number of files, their sizes and the size of the
    // document; below 1 it gives a small input for profilers.
    double scale = 1.0;
    std::uint64_t seed = 0x6b726f2d65ULL;
};

struct Bundle {
    QString path;            // the packed bundle (".vede")
    QByteArray projectJson;  // the document as stored in the bundle
    qint64 bundleBytes = 0;  // size of the bundle file
    qint64 unpackedBytes = 0; // sum of the entry sizes
    int entries = 0;         // file entries, project.json included
    int storedEntries = 0;   // entries the zip tool left uncompressed
    int pages = 0;
    int elements = 0;        // elements and nested children
    int resourceReferences = 0; // document strings naming a file of the bundle
};

// Stages the files in `folder`/stage, packs them with the zip tool into
// `folder`/corpus.vede and removes the stage. On failure returns nothing and
// says why in `error`.
std::optional<Bundle> build(const QString& folder, const Options& options, QString* error);

} // namespace LoaderBenchCorpus
