/*
 * Keeps settings in an INI file through QSettings, with each key addressed as "section/key". Reads
 * first check that the key exists and otherwise give the caller's default. Integers and booleans
 * are read back from the stored text. Every write goes through writeString, which stores the value
 * and syncs the file at once. An empty path creates no QSettings, so every read gives the default
 * and every write does nothing.
 */
#include "data/inifile.h"

namespace {
// QSettings groups keys by a slash, so section "Program" and key "Jazyk" become "Program/Jazyk".
QString keyPath(const QString &section, const QString &key)
{
    return section + QLatin1Char('/') + key;
}
} // namespace

TIniFile::TIniFile(const QString &path) : m_path(path)
{
    if (!path.isEmpty())
        m_settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
}

bool TIniFile::valueExists(const QString &section, const QString &key) const
{
    return m_settings && m_settings->contains(keyPath(section, key));
}

int TIniFile::readInteger(const QString &section, const QString &key, int defaultValue) const
{
    if (!valueExists(section, key))
        return defaultValue;
    bool ok = false;
    // Trimmed before the conversion, so " 42 " reads as 42; "abc" or "4.5" fails and gives the
    // default.
    const int value = m_settings->value(keyPath(section, key)).toString().trimmed().toInt(&ok);
    return ok ? value : defaultValue;
}

void TIniFile::writeInteger(const QString &section, const QString &key, int value)
{
    writeString(section, key, QString::number(value));
}

bool TIniFile::readBool(const QString &section, const QString &key, bool defaultValue) const
{
    // Any nonzero integer reads as true; a text such as "yes" is no integer and gives the default.
    return readInteger(section, key, defaultValue ? 1 : 0) != 0;
}

void TIniFile::writeBool(const QString &section, const QString &key, bool value)
{
    writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

QString TIniFile::readString(const QString &section, const QString &key, const QString &defaultValue) const
{
    if (!valueExists(section, key))
        return defaultValue;
    return m_settings->value(keyPath(section, key)).toString();
}

void TIniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    if (!m_settings)
        return;
    m_settings->setValue(keyPath(section, key), value);
    m_settings->sync();
}
