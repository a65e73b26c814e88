// Theme files: the file that the setting "themePath" names is the user's and may hold anything.
// The input is the content of the file, loaded into a theme with values of every kind a theme
// declares (colour, number, whole number, flag, text, size, a free value, an object and a value
// that cannot be written). Beyond not crashing: the file sets theme values only, never the
// theme's path, its name or an object; a file that is no JSON object changes nothing; only the
// values the file names change; the defaults come back whole; what is saved is a JSON object of
// theme values, and saving what was read back from it gives the same text again.

#include "FuzzEnvironment.h"
#include "ThemeManager.h"

#include <QColor>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSizeF>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

class FuzzTheme : public ThemeManager
{
    Q_OBJECT
    Q_PROPERTY(QColor baseColor MEMBER m_baseColor NOTIFY changed)
    Q_PROPERTY(double highlightFactor MEMBER m_highlightFactor NOTIFY changed)
    Q_PROPERTY(int margin MEMBER m_margin NOTIFY changed)
    Q_PROPERTY(bool windowDark MEMBER m_windowDark NOTIFY changed)
    Q_PROPERTY(QString logoPath MEMBER m_logoPath NOTIFY changed)
    Q_PROPERTY(QSizeF canvasSize MEMBER m_canvasSize NOTIFY changed)
    Q_PROPERTY(QVariant svgStyle MEMBER m_svgStyle NOTIFY changed)
    Q_PROPERTY(QObject *fontRegular MEMBER m_fontRegular NOTIFY changed)
    Q_PROPERTY(QString assetFolder READ assetFolder CONSTANT)

public:
    explicit FuzzTheme(QObject *font)
        : m_fontRegular(font)
    {
        m_svgStyle = QVariantMap{{QStringLiteral("base"), QVariantMap{{QStringLiteral("fill"), m_baseColor}}}};
    }

    QString assetFolder() const { return QStringLiteral("qrc:/ui_assets/"); }
    QObject *font() const { return m_fontRegular; }

Q_SIGNALS:
    void changed();

private:
    QColor m_baseColor{QStringLiteral("#ffffff")};
    double m_highlightFactor = 1.1;
    int m_margin = 10;
    bool m_windowDark = false;
    QString m_logoPath{QStringLiteral("qrc:/ui_assets/logo.svg")};
    QSizeF m_canvasSize{6400, 3900};
    QVariant m_svgStyle;
    QObject *m_fontRegular = nullptr;
};

QString inputPath;
QString ownPath;
QString savedPaths[3];
QObject *font = nullptr;

std::unique_ptr<FuzzTheme> completedTheme()
{
    auto theme = std::make_unique<FuzzTheme>(font);
    theme->componentComplete();
    theme->setObjectName(QStringLiteral("theme"));
    theme->setPath(ownPath);
    return theme;
}

QByteArray fileContent(const QString &path)
{
    QFile file(path);
    FUZZ_EXPECT(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

void loadFile(FuzzTheme &theme, const QString &path)
{
    FuzzEnvironment::parsedByQt([&] { theme.load(path); });
}

void checkTheme(FuzzTheme &theme, const QJsonDocument &document)
{
    FUZZ_EXPECT(theme.path() == ownPath);
    FUZZ_EXPECT(theme.objectName() == QLatin1String("theme"));
    FUZZ_EXPECT(theme.property("fontRegular").value<QObject *>() == font);
    FUZZ_EXPECT(theme.property("assetFolder").toString() == theme.assetFolder());

    const QVariantMap defaults = theme.defaults();
    const QVariantMap values = theme.snapshot();
    FUZZ_EXPECT(values.keys() == defaults.keys());
    if (!document.isObject()) {
        FUZZ_EXPECT(values == defaults);
        FUZZ_EXPECT(theme.dynamicPropertyNames().isEmpty());
        return;
    }
    const QJsonObject object = document.object();
    // Qt 5's QJsonObject::contains can miss a key stored beside keys of another internal
    // encoding (Latin-1 and UTF-16 keys in one object); the key list is read without that search.
    const QStringList keys = object.keys();
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (it.value() != defaults.value(it.key()))
            FUZZ_EXPECT(keys.contains(it.key()));
    }
    // Property names are the keys in the local 8-bit encoding, which may not carry every key
    // unchanged.
    QSet<QByteArray> names;
    for (const QString &key : keys)
        names.insert(key.toLocal8Bit());
    for (const QByteArray &name : theme.dynamicPropertyNames()) {
        FUZZ_EXPECT(names.contains(name));
        FUZZ_EXPECT(!defaults.contains(QString::fromLocal8Bit(name)));
    }
}

void checkSaving(FuzzTheme &theme)
{
    theme.save(savedPaths[0]);
    const QJsonDocument saved =
        FuzzEnvironment::parsedByQt([] { return QJsonDocument::fromJson(fileContent(savedPaths[0])); });
    FUZZ_EXPECT(saved.isObject());
    const QVariantMap defaults = theme.defaults();
    for (const QString &key : saved.object().keys())
        FUZZ_EXPECT(defaults.contains(key));

    // A first save may lose what JSON cannot carry (colour precision beyond 8 bits, a value with
    // no JSON form); from then on the theme is saved as it was read.
    QByteArray texts[2];
    for (int i = 0; i < 2; ++i) {
        auto reread = completedTheme();
        loadFile(*reread, savedPaths[i]);
        reread->save(savedPaths[i + 1]);
        texts[i] = fileContent(savedPaths[i + 1]);
    }
    FUZZ_EXPECT(texts[0] == texts[1]);

    theme.loadDefaults();
    FUZZ_EXPECT(theme.snapshot() == defaults);
    theme.save();
    FUZZ_EXPECT(fileContent(ownPath) == "{}");
}

}

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzEnvironment::setUp();
    inputPath = FuzzEnvironment::path(QStringLiteral("input.json"));
    ownPath = FuzzEnvironment::path(QStringLiteral("own.json"));
    for (int i = 0; i < 3; ++i)
        savedPaths[i] = FuzzEnvironment::path(QStringLiteral("saved%1.json").arg(i));
    font = new QObject;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray content(reinterpret_cast<const char *>(data), int(size));
    QFile file(inputPath);
    FUZZ_EXPECT(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    FUZZ_EXPECT(file.write(content) == content.size());
    file.close();

    auto theme = completedTheme();
    loadFile(*theme, inputPath);
    checkTheme(*theme, FuzzEnvironment::parsedByQt([&] { return QJsonDocument::fromJson(content); }));
    checkSaving(*theme);
    return 0;
}

#include "fuzz_themefile.moc"
