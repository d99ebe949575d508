// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/config/cConfiguration.h"

#include "engine/config/XmlWriter.h"
#include "engine/core/Exceptions.h"
#include "engine/core/Tools.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <pugixml.hpp>

#include <cstring>
#include <iterator>
#include <utility>

// Starts null; nothing in this file sets it.
cConfiguration *AppConfiguration = nullptr;

namespace
{
// Comments, processing instructions and the doctype are kept so that they pass through a save.
constexpr unsigned ParseFlags = pugi::parse_cdata | pugi::parse_escapes |
                                pugi::parse_wconv_attribute | pugi::parse_declaration |
                                pugi::parse_comments | pugi::parse_pi | pugi::parse_doctype;

// pugixml hands over UTF-8 and gives an empty string, never null, for a missing attribute or
// value, so a missing value reads here as an empty QString.
QString Text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// UTF-8 of a text in a buffer that is reused from call to call, so that writing thousands of
// values allocates nothing; the pointer holds until the next call.
class Utf8
{
public:
    // Encodes UTF-16 by hand into the reused buffer. For example, U+00E9 is below 0x800 and gives
    // 0xC3 then 0xA9, and the pair D83D DE00 joins to U+1F600, which gives F0 9F 98 80.
    const char *operator()(const QString &text)
    {
        m_buffer.clear();
        const char16_t *unit = reinterpret_cast<const char16_t *>(text.utf16());
        const char16_t *end = unit + text.size();
        for (; unit != end; ++unit) {
            char32_t c = *unit;
            if (c < 0x80) {
                m_buffer.push_back(char(c));
                continue;
            }
            // A lone surrogate, or a high one at the end of the text, becomes U+FFFD, so every
            // result is well-formed UTF-8.
            if (QChar::isHighSurrogate(c) && unit + 1 != end && QChar::isLowSurrogate(unit[1]))
                c = QChar::surrogateToUcs4(char16_t(c), *++unit);
            else if (QChar::isSurrogate(c))
                c = QChar::ReplacementCharacter;
            // The lead byte carries the top bits; its prefix 110, 1110 or 11110 tells a reader how
            // many continuation bytes follow.
            if (c < 0x800) {
                m_buffer.push_back(char(0xC0 | (c >> 6)));
            } else if (c < 0x10000) {
                m_buffer.push_back(char(0xE0 | (c >> 12)));
                m_buffer.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            } else {
                m_buffer.push_back(char(0xF0 | (c >> 18)));
                m_buffer.push_back(char(0x80 | ((c >> 12) & 0x3F)));
                m_buffer.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            }
            // The last six bits, which every length above ends with.
            m_buffer.push_back(char(0x80 | (c & 0x3F)));
        }
        // The pointer is good only until the next call on this object or its destruction.
        return m_buffer.c_str();
    }

private:
    std::string m_buffer;
};

// Looks only at the document's top-level nodes. It returns empty when there is no declaration or
// it names no encoding.
QString DeclaredEncoding(const pugi::xml_document &document)
{
    for (pugi::xml_node node = document.first_child(); node; node = node.next_sibling())
        if (node.type() == pugi::node_declaration)
            return Text(node.attribute("encoding").value());
    return QString();
}

// Returns the single text or CDATA child, or empty when the element has no child. A comment, a
// child element or any second node makes it throw.
QString TextContent(const pugi::xml_node &element)
{
    const pugi::xml_node child = element.first_child();
    if (!child)
        return QString();
    const bool text = child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata;
    if (!text || child.next_sibling())
        throw EXmlFileError(
            QStringLiteral("The element \"%1\" must hold a single text and nothing else")
                .arg(Text(element.name())));
    return Text(child.value());
}

// An existing attribute is updated where it stands, so its place in the file is kept; a new one
// goes last. pugixml matches the name case-sensitively.
void SetAttribute(pugi::xml_node element, const QString &name, const QString &value)
{
    const QByteArray key = name.toUtf8();
    pugi::xml_attribute attribute = element.attribute(key.constData());
    if (!attribute)
        attribute = element.append_attribute(key.constData());
    attribute.set_value(value.toUtf8().constData());
}

// Returns the first child with that name, or appends a new one as the last child.
pugi::xml_node ChildOrAppend(pugi::xml_node parent, const char *name)
{
    pugi::xml_node child = parent.child(name);
    return child ? child : parent.append_child(name);
}

// Whether the "tables" element is exactly what Write would build from the values read out of it:
// the last child, a non-empty "path" alone, and only "table" children with the attributes
// "tablename" and "filename" in that order and a non-empty text or nothing.
bool IsAsWritten(const pugi::xml_node &configuration, const pugi::xml_node &tables)
{
    // Write appends a rebuilt element at the end and builds one only for a non-empty list. So an
    // element that is not last, or has no children, cannot be its output.
    if (configuration.last_child() != tables || !tables.first_child())
        return false;
    const pugi::xml_attribute path = tables.first_attribute();
    // Write always writes a path. Read replaces an empty one with BackupPath, so an empty or
    // missing path would not come back the same.
    if (!path || std::strcmp(path.name(), "path") != 0 || !*path.value() || path.next_attribute())
        return false;
    for (pugi::xml_node table = tables.first_child(); table; table = table.next_sibling()) {
        if (table.type() != pugi::node_element || std::strcmp(table.name(), "table") != 0)
            return false;
        // Write appends "tablename" before "filename". So `<table tablename="a"
        // filename="b">x</table>` passes here, and `<table filename="b" tablename="a"/>` fails.
        const pugi::xml_attribute name = table.first_attribute();
        const pugi::xml_attribute file = name.next_attribute();
        if (!name || std::strcmp(name.name(), "tablename") != 0 || !file ||
            std::strcmp(file.name(), "filename") != 0 || file.next_attribute())
            return false;
        const pugi::xml_node text = table.first_child();
        // Write adds a plain text node only for a non-empty script, so CDATA, an empty text or a
        // second node cannot be its output.
        if (text && (text.type() != pugi::node_pcdata || !*text.value() || text.next_sibling()))
            return false;
    }
    return true;
}

// Read and Write both use these names, so the two agree on the element and its attributes.
constexpr const char *ProgramElement = "orvel";
constexpr const char *CheckCertificateAttribute = "check-server-certificate";
constexpr const char *TransfersElement = "transfers";
constexpr const char *JobsAttribute = "jobs";
constexpr const char *LayoutAttribute = "layout";
constexpr const char *RelatedAttribute = "related";

// A count of jobs as the file gives it; 1 for anything but a whole number from 1 to the most.
int JobsOf(const char *value)
{
    bool number = false;
    const int jobs = Text(value).trimmed().toInt(&number);
    return number && jobs >= 1 && jobs <= rProgramSettings::MaxJobs ? jobs : 1;
}

// Blanks around the text and case are ignored, so " TRUE " is yes. "no", "on" and empty are not.
bool IsYes(const char *value)
{
    const QString text = Text(value).trimmed().toLower();
    return text == QLatin1String("yes") || text == QLatin1String("true") ||
           text == QLatin1String("1");
}

QString Position(const QByteArray &bytes, ptrdiff_t offset)
{
    const QByteArray before = bytes.left(qsizetype(offset));
    const qsizetype line = before.count('\n') + 1;
    const qsizetype column = offset - (before.lastIndexOf('\n') + 1) + 1;
    return QStringLiteral("line %1, column %2").arg(line).arg(column);
}
} // namespace

// Until Read is called, the document is empty and every value has its default.
cConfiguration::cConfiguration(const QString &fileName)
    : FFileName(fileName), XML(std::make_unique<pugi::xml_document>()),
      m_parameters(std::make_unique<cParameters>())
{
}

cConfiguration::~cConfiguration() = default;

// Read parses this from UTF-8 even though its declaration names ISO-8859-1. Write then saves the
// document in Latin-1, because it goes by the declaration.
QString cConfiguration::DefaultXML()
{
    return QStringLiteral(
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
        "<configuration>\r\n"
        "  <connection password=\"WARPE7\" user=\"sa\" catalog=\"qolma\" "
        "server=\".\\SQLEXPRESS\">Provider=SQLOLEDB.1;Password=%password%;Persist Security "
        "Info=True;User ID=%user%;Initial Catalog=%catalog%;Data Source=%server%</connection>\r\n"
        "  <appearence skin=\"Amakrits\"/>\r\n"
        "</configuration>");
}

void cConfiguration::Read()
{
    // A directory or a missing path both lead to the default document.
    if (QFileInfo(FFileName).isFile()) {
        const QByteArray path = QFile::encodeName(FFileName);
        // Without a forced encoding, pugixml picks one from the byte order mark or the
        // declaration. result.encoding reports the one it used.
        pugi::xml_parse_result result = XML->load_file(path.constData(), ParseFlags);
        // pugixml knows the common names of Latin-1 from the declaration; the rarer aliases are
        // read again as what they name.
        if (result && result.encoding != pugi::encoding_latin1 &&
            EncodingWriter::TargetFor(DeclaredEncoding(*XML)) == EncodingWriter::Latin1)
            result = XML->load_file(path.constData(), ParseFlags, pugi::encoding_latin1);
        // Reached when the file disappears or cannot be read after the isFile check.
        if (result.status == pugi::status_file_not_found || result.status == pugi::status_io_error)
            throw EFileSystemError(QStringLiteral("Cannot read the configuration file %1: %2")
                                       .arg(FFileName, Text(result.description())));
        // The bytes are read again only to turn the offset into a line and column. When they
        // cannot be read, Position works on nothing.
        if (!result) {
            QFile file(FFileName);
            const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            throw EXmlFileError(
                QStringLiteral("%1 (%2) in %3")
                    .arg(Text(result.description()), Position(bytes, result.offset), FFileName));
        }
    } else {
        // The encoding is passed explicitly, so the ISO-8859-1 declaration inside does not make
        // pugixml read these UTF-8 bytes as Latin-1.
        const QByteArray bytes = DefaultXML().toUtf8();
        XML->load_buffer(bytes.constData(), size_t(bytes.size()), ParseFlags, pugi::encoding_utf8);
    }

    // Everything is reset first, so nothing from an earlier Read survives. Resetting FConnection
    // clears its pointer, so the pointer is set again to this object's own list.
    m_documentTables.reset();
    FConnection = rConnection();
    FAppearence = rAppearence();
    FSettings = rProgramSettings();
    FTables.clear();
    m_parameters->Clear();
    FConnection.parameters = m_parameters.get();

    // Without a "configuration" root the values keep their defaults; Write then throws if the
    // document has some other root.
    const pugi::xml_node configuration = XML->child("configuration");
    if (!configuration)
        return;

    // Each attribute becomes a "name=value" line, in document order.
    if (const pugi::xml_node connection = configuration.child("connection")) {
        FConnection.connection_string = TextContent(connection);
        for (const pugi::xml_attribute &attribute : connection.attributes())
            m_parameters->Add(Text(attribute.name()) + QLatin1Char('=') + Text(attribute.value()));
    }

    if (const pugi::xml_node appearence = configuration.child("appearence"))
        FAppearence.skin = Text(appearence.attribute("skin").value());

    // A missing "transfers" child is a null node whose attributes read as empty. That yields jobs
    // 1 and every flag off.
    if (const pugi::xml_node own = configuration.child(ProgramElement)) {
        FSettings.checkServerCertificate = IsYes(own.attribute(CheckCertificateAttribute).value());
        const pugi::xml_node transfers = own.child(TransfersElement);
        FSettings.jobs = JobsOf(transfers.attribute(JobsAttribute).value());
        FSettings.saveLayout = IsYes(transfers.attribute(LayoutAttribute).value());
        FSettings.emptyRelated = IsYes(transfers.attribute(RelatedAttribute).value());
    }

    const pugi::xml_node tables = configuration.child("tables");
    if (!tables)
        return;
    // A missing or empty path falls back to BackupPath.
    Fbackup_path = Text(tables.attribute("path").value());
    if (Fbackup_path.isEmpty())
        Fbackup_path = BackupPath;
    const auto entries = tables.children("table");
    // Counting first lets the list allocate once, even for thousands of tables.
    FTables.reserve(std::distance(entries.begin(), entries.end()));
    for (const pugi::xml_node &table : entries) {
        rTableInformation entry;
        entry.tablename = Text(table.attribute("tablename").value());
        entry.script = TextContent(table);
        entry.filename = Text(table.attribute("filename").value());
        FTables.append(std::move(entry));
    }
    // Only a round-tripping element is remembered. Otherwise the first Write rebuilds it, even
    // when the values are unchanged.
    if (IsAsWritten(configuration, tables))
        m_documentTables = DocumentTables{Fbackup_path, FTables};
}

void cConfiguration::Write()
{
    pugi::xml_node configuration = XML->child("configuration");
    if (!configuration) {
        // A document with another root throws here; otherwise a second root element would be
        // appended.
        if (const pugi::xml_node root = XML->document_element())
            throw EXmlFileError(
                QStringLiteral("The root element of %1 is \"%2\", not \"configuration\"")
                    .arg(FFileName, Text(root.name())));
        // Reached for an empty document, for example when Read was never called.
        configuration = XML->append_child("configuration");
    }

    const pugi::xml_node connection = ChildOrAppend(configuration, "connection");
    // Attributes never leave the element: a name that has no line keeps its attribute and its old
    // value.
    for (const QString &line : m_parameters->Lines()) {
        const QString name = cParameters::NameOf(line);
        // A line without a name cannot become an attribute.
        if (!name.isEmpty())
            SetAttribute(connection, name, m_parameters->Value(name));
    }

    // The skin is always written, even when it is empty.
    SetAttribute(ChildOrAppend(configuration, "appearence"), QStringLiteral("skin"),
                 FAppearence.skin);

    // Only a file that holds a setting of its own gets the element, so that a file written with
    // the defaults stays as it always was.
    pugi::xml_node own = configuration.child(ProgramElement);
    // Default settings with no element write nothing. For example, jobs 4 creates it. It goes
    // before "tables" so that "tables" stays last, which IsAsWritten requires.
    if (!own && !(FSettings == rProgramSettings())) {
        const pugi::xml_node tables = configuration.child("tables");
        own = tables ? configuration.insert_child_before(ProgramElement, tables)
                     : configuration.append_child(ProgramElement);
    }
    // Once the attribute exists it is always written, as "no" when the value is off, so the file
    // never holds a stale "yes".
    if (own && (own.attribute(CheckCertificateAttribute) || FSettings.checkServerCertificate))
        SetAttribute(own, QLatin1String(CheckCertificateAttribute),
                     FSettings.checkServerCertificate ? QStringLiteral("yes")
                                                      : QStringLiteral("no"));
    if (own) {
        pugi::xml_node transfers = own.child(TransfersElement);
        // "transfers" is created only when some value in it differs from the default.
        if (!transfers && (FSettings.jobs != 1 || FSettings.saveLayout || FSettings.emptyRelated))
            transfers = own.append_child(TransfersElement);
        if (transfers && (transfers.attribute(JobsAttribute) || FSettings.jobs != 1))
            SetAttribute(transfers, QLatin1String(JobsAttribute), QString::number(FSettings.jobs));
        if (transfers && (transfers.attribute(LayoutAttribute) || FSettings.saveLayout))
            SetAttribute(transfers, QLatin1String(LayoutAttribute),
                         FSettings.saveLayout ? QStringLiteral("yes") : QStringLiteral("no"));
        if (transfers && (transfers.attribute(RelatedAttribute) || FSettings.emptyRelated))
            SetAttribute(transfers, QLatin1String(RelatedAttribute),
                         FSettings.emptyRelated ? QStringLiteral("yes") : QStringLiteral("no"));
    }

    // Rebuilding would give the very element the document holds already when it was written
    // from these same values; a large table list then costs nothing to keep.
    const bool tablesUnchanged = m_documentTables.has_value() &&
                                 m_documentTables->path == Fbackup_path &&
                                 m_documentTables->tables == FTables;
    if (!tablesUnchanged) {
        // The old element is removed, and any new one is appended at the end.
        if (const pugi::xml_node oldTables = configuration.child("tables"))
            configuration.remove_child(oldTables);
        m_documentTables.reset();
        // An empty list leaves no element, and the cache stays empty.
        if (!FTables.isEmpty()) {
            Utf8 utf8;
            pugi::xml_node tables = configuration.append_child("tables");
            tables.append_attribute("path").set_value(utf8(Fbackup_path));
            for (const rTableInformation &entry : std::as_const(FTables)) {
                pugi::xml_node table = tables.append_child("table");
                table.append_attribute("tablename").set_value(utf8(entry.tablename));
                // An empty script adds no text node, which matches IsAsWritten's "a text or
                // nothing".
                if (!entry.script.isEmpty())
                    table.append_child(pugi::node_pcdata).set_value(utf8(entry.script));
                // Appended after the text so the attribute order is tablename, filename.
                table.append_attribute("filename").set_value(utf8(entry.filename));
            }
            // The next Write with the same values keeps this element untouched.
            m_documentTables = DocumentTables{Fbackup_path, FTables};
        }
    }

    // Through a temporary file that replaces the old one only once every byte is written, so a
    // failed save leaves the old file whole. Unbuffered, so that a short write (a full disk, a
    // size limit) shows at once. The file holds a password: only its owner may read it.
    QSaveFile file(FFileName);
    // If opening or restricting the permissions fails, control falls through to the final throw
    // with QSaveFile's error.
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) &&
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        // pugixml is told to produce UTF-8, and the writer turns it into the declared encoding.
        EncodingWriter writer(EncodingWriter::TargetFor(DeclaredEncoding(*XML)), &file);
        // The parsed declaration is a node of the document and is written from there, so no second
        // declaration is added. A document without one gets none.
        XML->save(writer, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
        // The file replaces the old one only when the writer flushed every byte and the commit
        // succeeded.
        if (writer.finish() && file.commit())
            return;
        // Discards the temporary file; the old file stays as it was.
        file.cancelWriting();
        // An error number recorded by the writer is reported. Without one, control reaches
        // QSaveFile's own error string below.
        if (writer.writeError() != 0)
            throw EFileSystemError(
                QStringLiteral("Cannot write the configuration file %1: %2")
                    .arg(FFileName, QString::fromLocal8Bit(std::strerror(writer.writeError()))));
    }
    throw EFileSystemError(QStringLiteral("Cannot write the configuration file %1: %2")
                               .arg(FFileName, file.errorString()));
}
