#include <QQmlComponent>
#include <QQmlEngine>

#include <gtest/gtest.h>

#include "core/i18n.h"
#include "support/wait_for.h"
#include "shell/i18n_qml.h"
#include "state/qml_objects.h"

using namespace vesko;

// A binding that reads I18n.lang shows the new language as soon as the shell announces it.
TEST(I18nQml, BindingsFollowTheInstalledLanguage)
{
    i18n::setupLang(QStringLiteral("ru"), std::nullopt);
    I18nQml i18n(nullptr);
    QQmlEngine engine;
    qml::provide(&engine, &i18n);
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent c(&engine);
    c.setData(R"(
import QtQml
import Vesko.Shell
QtObject {
    property string lang: I18n.lang
    property QtObject inst: I18n
    property string label: I18n.lang, I18n.tr("Мои песни")
    property string count: I18n.lang ? I18n.trf("Готово: %d каналов", [7]) : ""
}
)",
              QUrl(QStringLiteral("memory:/i18n.qml")));
    testutil::waitFor([&] { return !c.isLoading(); });
    std::unique_ptr<QObject> obj(c.create());
    ASSERT_TRUE(obj) << c.errorString().toStdString();
    EXPECT_EQ(obj->property("inst").value<QObject *>(), &i18n);
    EXPECT_EQ(obj->property("lang").toString(), QStringLiteral("ru"));
    EXPECT_EQ(obj->property("label").toString(), QStringLiteral("Мои песни"));
    EXPECT_EQ(obj->property("count").toString(), QStringLiteral("Готово: 7 каналов"));

    i18n::setupLang(QStringLiteral("uk"),
                    QStringLiteral(R"({"Мои песни": "Мої пісні", "Готово: %d каналов": "Готово: %d каналів"})"));
    i18n.notifyChanged();
    EXPECT_EQ(obj->property("lang").toString(), QStringLiteral("uk"));
    EXPECT_EQ(obj->property("label").toString(), QStringLiteral("Мої пісні"));
    EXPECT_EQ(obj->property("count").toString(), QStringLiteral("Готово: 7 каналів"));
    i18n::setupLang(QStringLiteral("ru"), std::nullopt);
}
