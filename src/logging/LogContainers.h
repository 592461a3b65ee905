#pragma once

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace mossbell {

// Where TIOer shows its messages. The window implements these over its widgets; the classes below
// serve tests and headless runs.
class TLogContainer {
  public:
    virtual ~TLogContainer();
    virtual std::string ClassName() const = 0;
};

// A multi-line text box. A text holding line breaks becomes several lines, as in a real text box.
class TLogMemo : public TLogContainer {
  public:
    // Returns the index of the (first) line added.
    virtual int AddLine(std::string_view szLine) = 0;
    virtual void Clear() = 0;
};

// A list box: every text is one item.
class TLogListBox : public TLogContainer {
  public:
    // Returns the index of the item added.
    virtual int AddItem(std::string_view szItem) = 0;
    virtual void Clear() = 0;
};

// Text box that keeps its lines in memory.
class TStringsMemo : public TLogMemo {
  public:
    std::string ClassName() const override { return "TStringsMemo"; }
    int AddLine(std::string_view szLine) override;
    void Clear() override { FLines.clear(); }
    const std::vector<std::string>& Lines() const { return FLines; }

  private:
    std::vector<std::string> FLines;
};

// List box that keeps its items in memory.
class TStringsListBox : public TLogListBox {
  public:
    std::string ClassName() const override { return "TStringsListBox"; }
    int AddItem(std::string_view szItem) override;
    void Clear() override { FItems.clear(); }
    const std::vector<std::string>& Items() const { return FItems; }

  private:
    std::vector<std::string> FItems;
};

// Text box over a stream (the command-line runner's stdout): every line is written at once, one per
// stream line, and flushed. Clear() only restarts the line count; what was written stays written.
class TStreamMemo : public TLogMemo {
  public:
    explicit TStreamMemo(std::ostream& Stream) : FStream(Stream) {}
    std::string ClassName() const override { return "TStreamMemo"; }
    int AddLine(std::string_view szLine) override;
    void Clear() override { FnLineCount = 0; }

  private:
    std::ostream& FStream;
    std::size_t FnLineCount = 0;
};

}  // namespace mossbell
