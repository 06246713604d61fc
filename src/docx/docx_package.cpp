/*
 * Reads a zip archive through libzip into an ordered list of named byte arrays, lets callers look
 * up and replace entries, and writes the list back as a new archive, to memory or to a path.
 * Reading copies the entries out, so the list does not depend on the input bytes afterwards. The
 * two writers share one helper that queues the entries; libzip takes their bytes when the archive
 * is closed, so the list and any source files must stay unchanged until then. Failures leave as
 * exceptions.
 */
#include "docx/docx_package.h"

#include "docx/template_error.h"

#include <QFile>

#include <zip.h>

#include <algorithm>
#include <stdexcept>

#include <memory>

namespace tolvane {

namespace {

// Lets Archive release the handle on any exit from read, thrown errors included. Discarding drops
// the archive without writing, which suits one opened read-only.
struct ArchiveCloser
{
    void operator()(zip_t* z) const { zip_discard(z); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

[[noreturn]] void zip_failure(const QString& what, zip_error_t* error)
{
    // Copied before zip_error_fini, because the string may live inside the error object and be
    // freed with it.
    const QString detail = QString::fromUtf8(zip_error_strerror(error));
    zip_error_fini(error);
    throw TemplateError(what + QStringLiteral(": ") + detail);
}

// Why libzip could not write the archive: the system's own reason when there is one ("No space left
// on device"), since libzip's lead ("Seek error", "Read error") is about its temporary file, not the
// user's document.
QString write_failure(zip_t* archive)
{
    zip_error_t* error = zip_get_error(archive);
    // A system type with code 0 carries no reason, so that case falls through to libzip's own
    // text.
    if (zip_error_system_type(error) == ZIP_ET_SYS && zip_error_code_system(error) != 0)
        return qt_error_string(zip_error_code_system(error));
    return QString::fromUtf8(zip_strerror(archive));
}

// A file name as libzip takes it: UTF-8 on Windows, the local encoding elsewhere.
QByteArray zip_path(const QString& path)
{
#ifdef Q_OS_WIN
    return path.toUtf8();
#else
    return QFile::encodeName(path);
#endif
}

} // namespace

DocxPackage DocxPackage::read(const QByteArray& bytes)
{
    zip_error_t error;
    zip_error_init(&error);
    // The source borrows the bytes (the 0 tells libzip not to free them), so they have to outlive
    // the archive; the archive ends within this call.
    zip_source_t* source =
        zip_source_buffer_create(bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0, &error);
    if (!source)
        zip_failure(QStringLiteral("The template is not a Word document"), &error);
    Archive archive(zip_open_from_source(source, ZIP_RDONLY, &error));
    if (!archive) {
        // libzip takes over the source only when the open succeeds; after a failure it still has
        // to be freed here.
        zip_source_free(source);
        zip_failure(QStringLiteral("The template is not a Word document"), &error);
    }
    zip_error_fini(&error);

    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    if (count < 0 || count > MAX_PARTS)
        throw TemplateError(QStringLiteral("The template has too many parts"));
    DocxPackage package;
    qint64 total = 0;
    qint64 xml_total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        // Name and size must both be marked valid, since the caps and the buffer below rest on
        // them.
        if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) ||
            !(st.valid & ZIP_STAT_SIZE))
            throw TemplateError(QStringLiteral("The template's archive is damaged"));
        const QString name = QString::fromUtf8(st.name);
        if (name.endsWith(QLatin1Char('/')))
            continue; // folder entries carry nothing
        // The declared size is checked before the buffer is allocated. Two pictures of 50 MB each
        // pass the part cap of 64 MB, but the second brings the total to 100 MB, over the 96 MB
        // allowed.
        total += static_cast<qint64>(st.size);
        if (st.size > static_cast<zip_uint64_t>(MAX_PART_BYTES) || total > MAX_TOTAL_BYTES)
            throw TemplateError(QStringLiteral("The template is too large"), name);
        // XML meets tighter caps on top of the general ones: a 10 MB picture passes, a 10 MB .xml
        // part does not.
        if (name.endsWith(QStringLiteral(".xml"), Qt::CaseInsensitive) ||
            name.endsWith(QStringLiteral(".rels"), Qt::CaseInsensitive)) {
            xml_total += static_cast<qint64>(st.size);
            if (st.size > static_cast<zip_uint64_t>(MAX_XML_PART_BYTES) || xml_total > MAX_XML_TOTAL_BYTES)
                throw TemplateError(QStringLiteral("The template is too large: its XML parts may hold %1 MB at most, "
                                                   "%2 MB in all")
                                        .arg(MAX_XML_PART_BYTES / (1024 * 1024))
                                        .arg(MAX_XML_TOTAL_BYTES / (1024 * 1024)),
                                    name);
        }
        std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(
            zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(i), 0), zip_fclose);
        if (!file)
            throw TemplateError(QStringLiteral("The template's archive is damaged"), name);
        // The buffer is not zeroed, so the length check after the loop matters: without it a short
        // entry would leave undefined bytes in the part.
        QByteArray data(static_cast<qsizetype>(st.size), Qt::Uninitialized);
        qint64 read = 0;
        while (read < data.size()) {
            // One zip_fread may give fewer bytes than asked, hence the loop. A result of 0 or
            // below ends it, and the length check turns that into an error.
            const zip_int64_t n =
                zip_fread(file.get(), data.data() + read, static_cast<zip_uint64_t>(data.size() - read));
            if (n <= 0)
                break;
            read += n;
        }
        if (read != data.size())
            throw TemplateError(QStringLiteral("The template's archive is damaged"), name);
        package.parts_.append({name, data});
    }
    return package;
}

bool DocxPackage::contains(const QString& name) const
{
    return part(name).has_value();
}

// A linear search: with two entries of one name the first counts, as it does in set_part.
std::optional<QByteArray> DocxPackage::part(const QString& name) const
{
    for (const Part& p : parts_)
        if (p.name == name)
            return p.data;
    return std::nullopt;
}

void DocxPackage::set_part(const QString& name, const QByteArray& data)
{
    for (Part& p : parts_)
        if (p.name == name) {
            p.data = data;
            return;
        }
    parts_.append({name, data});
}

namespace {

// Adds the parts to an open archive in their order, a part named in `from_files` with that file's
// bytes. The buffers and files must outlive zip_close, where libzip reads them. Raises
// TemplateError (the archive discarded) when libzip refuses one.
void add_parts(zip_t* archive, const QList<DocxPackage::Part>& parts, const QList<DocxPackage::FilePart>& from_files)
{
    for (const DocxPackage::Part& p : parts) {
        const auto file = std::find_if(from_files.cbegin(), from_files.cend(),
                                       [&](const DocxPackage::FilePart& f) { return f.name == p.name; });
        // The length of -1 makes libzip read the file to its end.
        zip_source_t* data = file != from_files.cend()
            ? zip_source_file(archive, zip_path(file->path).constData(), 0, -1)
            : zip_source_buffer(archive, p.data.constData(), static_cast<zip_uint64_t>(p.data.size()), 0);
        const QByteArray name = p.name.toUtf8();
        // With ZIP_FL_OVERWRITE a repeated name replaces the earlier entry instead of failing the
        // add.
        const zip_int64_t index =
            data ? zip_file_add(archive, name.constData(), data, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            // A source that zip_file_add refused still has to be freed here; an accepted one
            // belongs to the archive.
            if (data)
                zip_source_free(data);
            const QString detail = QString::fromUtf8(zip_strerror(archive));
            zip_discard(archive);
            throw TemplateError(QStringLiteral("Cannot write the document: ") + detail, p.name);
        }
        // Media is already compressed; the XML deflates well at a fast level.
        const bool media = p.name.endsWith(QStringLiteral(".png")) || p.name.endsWith(QStringLiteral(".jpeg")) ||
            p.name.endsWith(QStringLiteral(".jpg"));
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), media ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                 media ? 0 : 3);
    }
}

} // namespace

QByteArray DocxPackage::write() const
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* target = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!target)
        zip_failure(QStringLiteral("Cannot create the document"), &error);
    // A second reference: zip_close gives up the archive's own, and the written bytes are read
    // back from this source afterwards. free_target drops it on return.
    zip_source_keep(target);
    const auto free_target = std::unique_ptr<zip_source_t, void (*)(zip_source_t*)>(target, zip_source_free);
    zip_t* archive = zip_open_from_source(target, ZIP_TRUNCATE, &error);
    if (!archive)
        zip_failure(QStringLiteral("Cannot create the document"), &error);
    zip_error_fini(&error);

    add_parts(archive, parts_, {});
    if (zip_close(archive) != 0) {
        // A failed zip_close leaves the archive open, so the reason can still be read from it and
        // the discard has to follow.
        const QString detail = write_failure(archive);
        zip_discard(archive);
        throw TemplateError(QStringLiteral("Cannot write the document: ") + detail);
    }

    if (zip_source_open(target) != 0)
        throw TemplateError(QStringLiteral("Cannot read the written document"));
    // The position at the end is the archive's length; the seek back lets the read start at byte
    // 0.
    zip_source_seek(target, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(target);
    zip_source_seek(target, 0, SEEK_SET);
    QByteArray out(static_cast<qsizetype>(std::max<zip_int64_t>(size, 0)), Qt::Uninitialized);
    // A failed tell gives -1: the buffer is then empty, got is 0 and the comparison below throws.
    const zip_int64_t got = size > 0 ? zip_source_read(target, out.data(), static_cast<zip_uint64_t>(size)) : 0;
    zip_source_close(target);
    if (got != size)
        throw TemplateError(QStringLiteral("Cannot read the written document"));
    return out;
}

void DocxPackage::write_file(const QString& path, const QList<FilePart>& from_files) const
{
    // libzip writes a temporary file beside the target and renames it over the target when the
    // archive is complete: an existing document stays whole until then.
    int code = 0;
    // Without an archive there is nothing to ask for the reason, so zip_open reports a plain code,
    // which is wrapped in an error object below to get its text.
    zip_t* archive = zip_open(zip_path(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString detail = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        throw std::runtime_error(QStringLiteral("Cannot write %1: %2").arg(path, detail).toStdString());
    }
    add_parts(archive, parts_, from_files);
    if (zip_close(archive) != 0) {
        const QString detail = write_failure(archive);
        zip_discard(archive);
        throw std::runtime_error(QStringLiteral("Cannot write %1: %2").arg(path, detail).toStdString());
    }
}

} // namespace tolvane
