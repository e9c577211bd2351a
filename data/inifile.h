#pragma once

#include <QSettings>
#include <QString>
#include <memory>

// The settings file beside the database: sections, keys and values. Every
// write goes to the file at once; a missing key or a value that does not
// read as the asked type gives the caller's default.
class TIniFile
{
public:
    explicit TIniFile(const QString &path);

    QString fileName() const { return m_path; }
    int readInteger(const QString &section, const QString &key, int defaultValue) const;
    void writeInteger(const QString &section, const QString &key, int value);
    bool readBool(const QString &section, const QString &key, bool defaultValue) const;
    void writeBool(const QString &section, const QString &key, bool value);
    QString readString(const QString &section, const QString &key, const QString &defaultValue) const;
    void writeString(const QString &section, const QString &key, const QString &value);
    bool valueExists(const QString &section, const QString &key) const;

private:
    QString m_path;
    std::unique_ptr<QSettings> m_settings; // null when there is no file to keep settings in
};
