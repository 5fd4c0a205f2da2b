#include "Platform/NameOnlyFileIcons.h"

#include <QFile>
#include <QMimeDatabase>
#include <QTemporaryDir>

#include <gtest/gtest.h>


using namespace tarnwick;

namespace {

QString nameOnlyWrite(const QTemporaryDir& folder, const QString& name, const QByteArray& bytes)
{
    QFile file(folder.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
}

} // namespace

TEST(NameOnlyFileIcons, TypesComeFromTheNameAndNeverFromTheContent)
{
    QTemporaryDir folder;
    // A PDF by its bytes but not by its name, and the other way round: only
    // the name counts, so no file is ever read.
    const QString unnamed = nameOnlyWrite(folder, QStringLiteral("report"), QByteArrayLiteral("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n"));
    const QString named = nameOnlyWrite(folder, QStringLiteral("notes.pdf"), QByteArrayLiteral("plain words\n"));
    const QString pdf = QMimeDatabase().mimeTypeForName(QStringLiteral("application/pdf")).comment();
    ASSERT_EQ(QMimeDatabase().mimeTypeForFile(unnamed).comment(), pdf) << "the content alone tells a reader it is a PDF";

    const NameOnlyFileIconProvider provider;
    EXPECT_NE(provider.type(QFileInfo(unnamed)), pdf);
    EXPECT_EQ(provider.type(QFileInfo(named)), pdf);
    EXPECT_EQ(provider.type(QFileInfo(folder.path())), "Folder");
    (void)provider.icon(QFileInfo(unnamed)); // a generic icon, whatever the bytes
}
