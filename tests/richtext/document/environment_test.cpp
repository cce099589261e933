/*
 * Checks the environment object, which keeps ordered lists of readers, writers and object classes,
 * and hands out events and resolutions. Stub classes with fixed names are registered by address,
 * and the tests compare the pointers that come back, so identity counts and not equal content. The
 * resolution test and the last test touch process-wide state: one puts the saved screen resolution
 * back, the other lets a local environment go out of scope before it looks again.
 */
#include "richtext/document/environment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "richtext/document/embedded_object.h"
#include "richtext/model/property_store.h"

namespace qz::doc {
namespace {

class ExtensionClass : public TQZObjectClass {
 public:
  ExtensionClass(std::string name, std::vector<std::string> extensions)
      : name_(std::move(name)), extensions_(std::move(extensions)) {}
  AnsiString ClassName() const override { return name_; }
  // The comparison is exact and knows no dot, so ".bmp" can match "bmp" only if the environment
  // drops the dot before it asks.
  bool AcceptsFileExtension(std::string_view extension) const override {
    for (const std::string& e : extensions_)
      if (e == extension) return true;
    return false;
  }
  TQZObject* Create(TQZRTFDataCollection* document) const override { return new TQZObject(document); }

 private:
  std::string name_;
  std::vector<std::string> extensions_;
};

class NamedFormat : public TScrivloReaderWriterClass {
 public:
  explicit NamedFormat(std::string name) : name_(std::move(name)) {}
  AnsiString ClassName() const override { return name_; }

 private:
  std::string name_;
};

TEST(EnvironmentTest, TheLaterRegisteredClassWinsAndTheDotIsIgnored) {
  TScrivloBasicEnviroment environment(nullptr);
  const ExtensionClass image("TQZOImage", {"png", "bmp"});
  const ExtensionClass better("TBetterImage", {"png"});
  // Both classes take "png", so the order in this list decides that lookup. Only the first takes
  // "bmp", which shows that a later class hides an earlier one just for the extensions it accepts
  // itself.
  environment.RegisterObjectClasses({&image, &better});
  EXPECT_EQ(environment.GetObjectClass(nullptr, "png"), &better);
  EXPECT_EQ(environment.GetObjectClass(nullptr, ".bmp"), &image);
  EXPECT_EQ(environment.GetObjectClass(nullptr, "bmp"), &image);
  EXPECT_EQ(environment.GetObjectClass(nullptr, "gif"), nullptr);
  EXPECT_EQ(environment.GetObjectClass(nullptr, ""), nullptr);
  // The base class is found without being registered, by its own class name, in any case and with
  // or without the dot.
  EXPECT_EQ(environment.GetObjectClass(nullptr, "tqzobject"), TQZObjectClass::Base());
  EXPECT_EQ(environment.GetObjectClass(nullptr, ".TQZObject"), TQZObjectClass::Base());

  // The handler decides first.
  environment.OnCreateObject = [&](TQZRTFDataCollection*, const AnsiString& extension,
                                   const TQZObjectClass*& cls) {
    // The handler sees the extension after the dot is gone: the lookup of ".png" arrives as "png".
    // Setting cls overrides the registered order, which would have given the other class.
    EXPECT_EQ(extension, "png");
    cls = &image;
  };
  EXPECT_EQ(environment.GetObjectClass(nullptr, ".png"), &image);
}

TEST(EnvironmentTest, RegistriesKeepOrderAndUnregisterTheFirstEntryOnly) {
  TScrivloBasicEnviroment environment(nullptr);
  const NamedFormat ansi("TQZTextReader");
  const NamedFormat rtf("TQZRTFReader");
  const NamedFormat html("TQZHTMLReader");
  environment.RegisterReaders({&ansi, &rtf});
  environment.RegisterReaders({&html, &rtf});
  environment.RegisterWriters({&html});
  // The list is ansi, rtf, html, rtf. Removing rtf takes the entry at index 1, html goes next, and
  // the second html finds nothing and changes nothing. What stays is ansi and the later rtf. The
  // writers list still holds html.
  environment.UnregisterReaders({&rtf, &html, &html});
  EXPECT_EQ(environment.Readers(), (std::vector<const TScrivloReaderWriterClass*>{&ansi, &rtf}));
  EXPECT_EQ(environment.Writers().size(), 1u);

  const ExtensionClass a("A", {});
  // Duplicates are kept as separate entries, so one removal leaves one of the two.
  environment.RegisterObjectClasses({&a, &a});
  environment.UnregisterObjectClasses({&a});
  EXPECT_EQ(environment.ObjectClasses().size(), 1u);
}

TEST(EnvironmentTest, AssignCopiesRegistriesAndEventsOnlyFromAnotherEnvironment) {
  TScrivloBasicEnviroment source(nullptr);
  const NamedFormat rtf("TQZRTFReader");
  const ExtensionClass image("TQZOImage", {"png"});
  source.RegisterReaders({&rtf});
  source.RegisterObjectClasses({&image});
  int created = 0;
  // The counter is captured by reference, so a copy of this handler held by the target raises the
  // same variable.
  source.OnCreate = [&](pw::TObject*) { ++created; };

  TScrivloBasicEnviroment target(nullptr);
  target.RegisterWriters({&rtf});
  pw::TObject stranger;
  target.Assign(&stranger);
  EXPECT_EQ(target.Writers().size(), 1u);
  target.Assign(&source);
  EXPECT_EQ(target.Readers().size(), 1u);
  // Assign replaces the lists and does not merge them: the writer registered on the target is gone
  // because the source has none.
  EXPECT_TRUE(target.Writers().empty());
  EXPECT_EQ(target.GetObjectClass(nullptr, "png"), &image);
  // Loading it as a form component fires the copied OnCreate.
  target.BeginLoading();
  target.EndLoading();
  EXPECT_EQ(created, 1);
}

TEST(EnvironmentTest, HighResolutionSwitchMultipliesEveryResolutionByEight) {
  TScrivloBasicEnviroment environment(nullptr);
  const int saved = QZGlobals().ScreenResolution;
  // A fixed base makes the expected value certain: 96 * 8 = 768. The printer resolution follows
  // the same base here.
  QZGlobals().ScreenResolution = 96;
  QZHighResolution() = true;
  EXPECT_EQ(environment.GetScreenResolutionX(), 768);
  EXPECT_EQ(environment.GetScreenResolutionY(), 768);
  EXPECT_EQ(environment.GetPrinterResolutionX(), 768);
  EXPECT_EQ(environment.GetPrinterResolutionY(), 768);
  QZHighResolution() = false;
  EXPECT_EQ(environment.GetScreenResolutionX(), 96);
  QZGlobals().ScreenResolution = saved;
}

TEST(EnvironmentTest, TheProcessEnvironmentIsInstalledOnceAndGivesWayToAnother) {
  TScrivloBasicEnviroment* builtIn = QZEnviroment();
  EXPECT_EQ(QZGlobalEnviroment(), builtIn);
  EXPECT_EQ(QZEnviroment(), builtIn);
  {
    TScrivloBasicEnviroment editors(nullptr);
    SetQZGlobalEnviroment(&editors);
    EXPECT_EQ(QZEnviroment(), &editors);
  }
  // The local environment has been destroyed by now, so the process-wide pointer must no longer
  // refer to it.
  EXPECT_EQ(QZEnviroment(), builtIn);
}

}  // namespace
}  // namespace qz::doc
