// Small stand-ins for the document, the environment and embedded objects: they record what the
// model asks of them so that tests can see undo snapshots, notifications and object freeing.
#ifndef TESTS_RICHTEXT_MODEL_FAKE_DOCUMENT_H
#define TESTS_RICHTEXT_MODEL_FAKE_DOCUMENT_H

#include <utility>
#include <vector>

#include "richtext/model/document_services.h"
#include "richtext/model/text_style.h"

namespace qz::testing {

class FakeDocument : public TQZRTFDataCollection {
 public:
  struct Snapshot {
    TQZTextStyle* Item;
    int Kind;
    int Group = 0;
  };
  std::vector<Snapshot> Snapshots;
  std::vector<int> Notifications;
  int NeedReformatCalls = 0;

  int BlockCount() const override { return 0; }
  TQZRTFDataBlock* GetItem(int) override { return nullptr; }
  TQZRTFDataBlock* FindBlock(int, int, int, const AnsiString&) override { return nullptr; }
  TParagraph* GetFirstPar() override { return nullptr; }
  TQZRTFEngineBasis* GetActiveEngine() override { return nullptr; }
  TQZRTFSectionProps* AddSectionProps() override { return nullptr; }
  TQZRTFSectionProps* GetSectionProps(std::int32_t) override { return nullptr; }
  int AddTagName(const AnsiString&) override { return 0; }
  void GetTagName(int, AnsiString& tag) override { tag.clear(); }
  void RequestReformat(bool) override {}
  void SetNeedReformat(bool need) override { NeedReformatCalls += need ? 1 : 0; }
  void BroadcastNotify(int code, void*, TQZRTFEngineBasis*) override {
    Notifications.push_back(code);
  }
  void UndoSave(TQZTextStyle* item, int kind, int, void*, int group) override {
    if (FailUndo) throw pw::Exception("undo failed");
    Snapshots.push_back({item, kind, group});
  }
  bool FailUndo = false;  // the recorder raises instead of recording
  void BeginUndoGroup() override {}
  void EndUndoGroup() override {}
  void DisableUndo() override {}
  void EnableUndo() override {}
  void ApplyWritingAttr(TQZOwnedCharAttrInterface*) override {}
  void ClearAll() override {}
  // Hands `ImageToLoad` to the target (and forgets it) when set; false when it is not.
  bool LoadImage(const std::uint8_t*, std::size_t, TQZTextObj* target, const AnsiString&) override {
    ++ImageLoads;
    if (ImageToLoad == nullptr) return false;
    target->SetObjRef(std::exchange(ImageToLoad, nullptr));
    return true;
  }
  TQZObject* ImageToLoad = nullptr;
  int ImageLoads = 0;
};

class FakeBlock : public TQZRTFDataBlock {
 public:
  void Clear() override {}
  TParagraph* GetLastPar() override { return nullptr; }
  int GetPageCount() const override { return 0; }
  void Reformat(int, int) override {}
  TQZVirtPage* GetVirtPage(int) override { return nullptr; }
};

class FakeEngine : public TQZRTFEngineBasis {
 public:
  void InitializePar(TQZRTFDataBlock*, TParagraph*, int) override {}
  void SizeObject(int, TParagraph*, TQZTextObj*, int&, int&, int, int, int) override {}
};

// A cursor that only tells which engine shows the caret.
class FakeCursor : public TQZRTFDataCursor {
 public:
  TQZRTFEngineBasis* Engine = nullptr;
  int BorderCarry = 0;
  TQZRTFDataBlock* GetRTFDataBlock() override { return nullptr; }
  int BorderCarryCount() const override { return BorderCarry; }
  TQZRTFEngineBasis* GetRTFEngine() override { return Engine; }
  void IterateSelection(void*, std::uint32_t, const TQZTextRange*, const TQZIterTextProc&,
                        const TQZIterCharProc&, const TQZIterParProc&) override {}
  void ApplyChangeList(bool, bool, const TQZTextRange*, int, int, const TQZChangeRecord*,
                       int) override {}
};

// A paragraph stand-in: a style with an owner, optionally inside a table cell.
class ParagraphStyle : public TQZTextStyle {
 public:
  ParagraphStyle(TQZRTFProps* props, TQZRTFDataBlock* block, bool inCell = false)
      : TQZTextStyle(props), inCell_(inCell) {
    SetOwner(block);
  }

 protected:
  bool InTableCell() const override { return inCell_; }

 private:
  bool inCell_;
};

// Canvases are only handed through by the model: tests use distinct addresses as tokens.
inline pw::TCanvas* CanvasToken(int& slot) { return reinterpret_cast<pw::TCanvas*>(&slot); }

class FakeEnviroment : public TScrivloBasicEnviroment {
 public:
  int ScreenRes = 120;
  int PrinterRes = 600;
  int ScreenRefreshes = 0;
  int PrinterRefreshes = 0;
  int CanvasesMade = 0;
  int CanvasesReleased = 0;
  int screenToken = 0, printerToken = 0, dcToken = 0;

  pw::TCanvas* GetScreenReference() override {
    ++ScreenRefreshes;
    return CanvasToken(screenToken);
  }
  pw::TCanvas* GetPrinterReference() override {
    ++PrinterRefreshes;
    return CanvasToken(printerToken);
  }
  int GetScreenResolutionX() const override { return ScreenRes; }
  int GetScreenResolutionY() const override { return ScreenRes; }
  int GetPrinterResolutionX() const override { return PrinterRes; }
  int GetPrinterResolutionY() const override { return PrinterRes; }
  pw::TCanvas* CreateScreenCanvas() override {
    ++CanvasesMade;
    return CanvasToken(dcToken);
  }
  void ReleaseScreenCanvas(pw::TCanvas*) override { ++CanvasesReleased; }
};

// Counts its detaching and its freeing in counters the test owns.
class FakeObject : public TQZObject {
 public:
  FakeObject(int& detached, int& freed) : detached_(detached), freed_(freed) {}
  ~FakeObject() override { ++freed_; }
  bool Detach() override {
    ++detached_;
    Engine = nullptr;
    return true;
  }

 private:
  int& detached_;
  int& freed_;
};

}  // namespace qz::testing

#endif  // TESTS_RICHTEXT_MODEL_FAKE_DOCUMENT_H
