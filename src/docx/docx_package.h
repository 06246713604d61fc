#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace tolvane {

// The parts of a Word file held in memory, in their stored order. Reading
// refuses archives beyond the caps (entry count, part size, total size), so a
// hostile file cannot exhaust memory.
class DocxPackage
{
public:
    struct Part
    {
        QString name;
        QByteArray data;
    };

    static constexpr qint64 MAX_PART_BYTES = 64LL * 1024 * 1024;
    static constexpr qint64 MAX_TOTAL_BYTES = 96LL * 1024 * 1024;
    static constexpr int MAX_PARTS = 4096;
    // The XML parts are parsed (their tree takes some twenty times their size) and the renderable
    // ones kept compiled: a template's document part runs to a few megabytes at most.
    static constexpr qint64 MAX_XML_PART_BYTES = 8LL * 1024 * 1024;
    static constexpr qint64 MAX_XML_TOTAL_BYTES = 16LL * 1024 * 1024;

    // Raises TemplateError when the bytes are not a readable zip archive within
    // the caps.
    static DocxPackage read(const QByteArray& bytes);

    const QList<Part>& parts() const { return parts_; }
    bool contains(const QString& name) const;
    std::optional<QByteArray> part(const QString& name) const;
    // Replaces the part, or appends it when new.
    void set_part(const QString& name, const QByteArray& data);

    // A part whose bytes are read from a file when the archive is written.
    struct FilePart
    {
        QString name;
        QString path;
    };

    // The archive's bytes; raises TemplateError when libzip cannot write it.
    QByteArray write() const;
    // Writes the archive to `path`, replacing it only when complete; the parts named in
    // `from_files` take their file's bytes. Raises std::runtime_error when the file cannot be
    // written, TemplateError when libzip refuses a part.
    void write_file(const QString& path, const QList<FilePart>& from_files = {}) const;

private:
    QList<Part> parts_;
};

} // namespace tolvane
