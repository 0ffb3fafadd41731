/*
 * Checks that QML bindings pick up a new language without the object being made again. The
 * language is installed with setupLang(), and bindings hear of it only through notifyChanged(), so
 * the two are called in that order.
 */
#include <QQmlComponent>
#include <QQmlEngine>

#include <gtest/gtest.h>

#include "core/i18n.h"
#include "support/wait_for.h"
#include "shell/i18n_qml.h"
#include "state/qml_objects.h"

using namespace Qt::StringLiterals;

using namespace vesko;

// A binding that reads I18n.lang shows the new language as soon as the shell announces it.
TEST(I18nQml, BindingsFollowTheInstalledLanguage)
{
    i18n::setupLang(u"ru"_s, std::nullopt);
    I18nQml i18n(nullptr);
    QQmlEngine engine;
    // The object must be provided before the component is created, or the bindings would not find
    // this instance; "inst" proves that they did.
    qml::provide(&engine, &i18n);
    engine.addImportPath(u"qrc:/qt/qml"_s);
    QQmlComponent c(&engine);
    // "label" uses the comma operator: it reads I18n.lang only to make the binding depend on it
    // and then yields the translation. Without that read, a call to tr() gives the binding no
    // property to watch.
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
              QUrl(u"memory:/i18n.qml"_s));
    testutil::waitFor([&] { return !c.isLoading(); });
    std::unique_ptr<QObject> obj(c.create());
    ASSERT_TRUE(obj) << c.errorString().toStdString();
    EXPECT_EQ(obj->property("inst").value<QObject *>(), &i18n);
    EXPECT_EQ(obj->property("lang").toString(), u"ru"_s);
    EXPECT_EQ(obj->property("label").toString(), u"Мои песни"_s);
    EXPECT_EQ(obj->property("count").toString(), u"Готово: 7 каналов"_s);

    i18n::setupLang(u"uk"_s, uR"({"Мои песни": "Мої пісні", "Готово: %d каналов": "Готово: %d каналів"})"_s);
    i18n.notifyChanged();
    EXPECT_EQ(obj->property("lang").toString(), u"uk"_s);
    EXPECT_EQ(obj->property("label").toString(), u"Мої пісні"_s);
    EXPECT_EQ(obj->property("count").toString(), u"Готово: 7 каналів"_s);
    // The language belongs to the process, not to i18n, so it is set back for later tests.
    i18n::setupLang(u"ru"_s, std::nullopt);
}
