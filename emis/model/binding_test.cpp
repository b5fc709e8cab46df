// The engine on a small test-only binding that has every slot kind.
#include "emis/model/binding.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/vocabulary/datetime.h"

namespace orva::emis {
namespace {

// Declared before the slot tables so that the tables and the descriptors below can take one
// another's addresses before any of them is defined.
extern const ClassDesc kPart;
extern const ClassDesc kSubPart;
extern const ClassDesc kPartGroup;
extern const ClassDesc kPartList;
extern const ClassDesc kValues;
extern const ClassDesc kMeasure;
extern const ClassDesc kDoc;
extern const ClassDesc kAbc;

// Part's table is "A" at 0 and "B" at 1; kSubPart appends its own "C", so a SubPart's table reads
// A, B, C at 0, 1, 2.
constexpr SlotDesc kPartSlots[] = {TextSlot("A"), IntegerSlot("B")};
constexpr SlotDesc kSubPartSlots[] = {TextSlot("C")};
// Because kMeasure sets trailing_underscore, "Unit_" is matched by an element named "Unit".
constexpr SlotDesc kMeasureSlots[] = {TextSlot("Unit_"), TextSlot("To")};
// "Id" is index 0 of the Attributes() table, which AttributeIntegerAt(0) reads.
constexpr const char* kDocAttributes[] = {"Id"};
constexpr SlotDesc kDocSlots[] = {
    TextSlot("Name"),                     // 0
    IntegerSlot("Num"),                   // 1
    FloatSlot("Amount"),                  // 2
    ComplexSlot("Part", kPart),           // 3
    CollectionSlot("Group", kPartGroup),  // 4
    ListSlot("Entry", kPartList),         // 5
    ValueListSlot("Tag", kValues),        // 6
    ComplexSlot("Sub", kSubPart),         // 7
    ComplexSlot("Measure", kMeasure),     // 8
    TextSlot("Last"),                     // 9
};
// Three plain text slots with no other members, used to trace how tags are matched against schema
// order.
constexpr SlotDesc kAbcSlots[] = {TextSlot("A"), TextSlot("B"), TextSlot("C")};

// Exposes the protected getters to the tests.
class TestObject : public TXP_Obase {
 public:
  using TXP_Obase::AttributeIntegerAt;
  using TXP_Obase::ChildAt;
  using TXP_Obase::FloatAt;
  using TXP_Obase::IntegerAt;
  using TXP_Obase::TextAt;
  using TXP_Obase::TXP_Obase;
};

// GetItem casts each item to TestObject; this holds because kPartList's items use kPart, whose
// factory makes a TestObject.
class TestPartList : public TXP_OListOf<TestObject> {
 public:
  using TXP_OListOf::TXP_OListOf;
};

class TestPartGroup : public TXP_OCollectionOf<TestObject> {
 public:
  using TXP_OCollectionOf::TXP_OCollectionOf;
};

// kSubPart has no factory, so it is built as TestObject, the C++ class of its nearest base with a
// factory, while Desc() still names TestSubPart.
constinit const ClassDesc kPart{
    .name = "TestPart", .slots = kPartSlots, .factory = Construct<TestObject>};
constinit const ClassDesc kSubPart{.name = "TestSubPart", .base = &kPart, .slots = kSubPartSlots};
// Each child of a Group element becomes an item, whatever its name, and takes the tag name "Item".
constinit const ClassDesc kPartGroup{.name = "TestPartGroup",
                                     .kind = ClassKind::kCollection,
                                     .item = &kPart,
                                     .item_tag = "Item",
                                     .factory = Construct<TestPartGroup>};
constinit const ClassDesc kPartList{.name = "TestPartList",
                                    .kind = ClassKind::kList,
                                    .item = &kPart,
                                    .factory = Construct<TestPartList>};
// With no factory, this value list is built as the plain TXP_baseVlist, which is why the tests
// read it through ChildAt<TXP_baseVlist>.
constinit const ClassDesc kValues{.name = "TestValues", .kind = ClassKind::kValueList};
constinit const ClassDesc kMeasure{.name = "TestMeasure",
                                   .slots = kMeasureSlots,
                                   .trailing_underscore = true,
                                   .factory = Construct<TestObject>};
// The root of most tests; its slot positions 0 to 9 are the ones the getters below use.
constinit const ClassDesc kDoc{.name = "TestDoc",
                               .slots = kDocSlots,
                               .attributes = kDocAttributes,
                               .factory = Construct<TestObject>};
constinit const ClassDesc kAbc{
    .name = "TestAbc", .slots = kAbcSlots, .factory = Construct<TestObject>};

// "A=1;C=3;" for the assigned simple slots of an object.
std::string Values(const TXP_Obase& obj) {
  std::string out;
  for (const TElement& e : obj.Elements()) {
    if (e.Value) out += std::string(e.Name()) + "=" + *e.Value + ";";
  }
  return out;
}

// Returns the message of the exception thrown by f, or "no error" when f returns normally, so that
// tests can compare exact messages.
std::string Error(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

// Id=" 17 " shows that blanks around digits are accepted; the undeclared attribute "Other" and
// Part's "Skip" attribute leave the values unchanged.
TEST(BindingTest, ReadsEverySlotKind) {
  TestObject doc(kDoc, "Doc");
  doc.LoadFromXML(R"(<?xml version="1.0"?>
<Doc xmlns="urn:x" Id=" 17 " Other="1">
  <Name>first &amp; last</Name>
  <Num> -42 </Num>
  <Amount>2.5</Amount>
  <Part Skip="1"><A>pa</A><B>7</B></Part>
  <Group><Item><A>g1</A></Item><Whatever><A>g2</A></Whatever></Group>
  <Entry><A>e1</A></Entry>
  <Entry><A>e2</A></Entry>
  <Tag>t1</Tag>
  <Tag>t2</Tag>
  <Sub><A>sa</A><B>8</B><C>sc</C></Sub>
  <Measure><Unit>mg</Unit><To>9</To></Measure>
  <Last>end</Last>
</Doc>)");
  EXPECT_EQ(doc.AttributeIntegerAt(0), 17);
  EXPECT_EQ(doc.TextAt(0), "first & last");
  EXPECT_EQ(doc.IntegerAt(1), -42);
  EXPECT_DOUBLE_EQ(doc.FloatAt(2), 2.5);
  // Each ChildAt call returns the child stored at position 3; it is not rebuilt.
  EXPECT_EQ(Values(doc.ChildAt<TestObject>(3)), "A=pa;B=7;");
  EXPECT_EQ(doc.ChildAt<TestObject>(3).TagName(), "Part");

  // "Whatever" is item 1 of the group, yet its tag name is the fixed item_tag "Item".
  auto& group = doc.ChildAt<TestPartGroup>(4);
  ASSERT_EQ(group.Count(), 2);
  EXPECT_EQ(group.GetItem(1).TagName(), "Item");
  EXPECT_EQ(group.GetItem(1).TextAt(0), "g2");

  // Each item of the object list takes the repeated element's name, here "Entry".
  auto& entries = doc.ChildAt<TestPartList>(5);
  ASSERT_EQ(entries.Count(), 2);
  EXPECT_EQ(entries.GetItem(0).TagName(), "Entry");
  EXPECT_EQ(entries.GetItem(1).TextAt(0), "e2");

  EXPECT_EQ(doc.ChildAt<TXP_baseVlist>(6).Items(), (std::vector<std::string>{"t1", "t2"}));

  // Inherited slots first, then the class's own.
  auto& sub = doc.ChildAt<TestObject>(7);
  // A and B come from kPart's inherited slots and C from kSubPart's own slot.
  EXPECT_EQ(Values(sub), "A=sa;B=8;C=sc;");
  EXPECT_EQ(sub.Desc().name, std::string("TestSubPart"));
  // The document's <Unit> element is stored under the slot name "Unit_".
  EXPECT_EQ(Values(doc.ChildAt<TestObject>(8)), "Unit_=mg;To=9;");
  EXPECT_EQ(doc.TextAt(9), "end");
}

// Matching searches forward from the last match and may wrap to the start once. In the fourth
// case, C is found at 2, A wraps to 0, the unknown X restores the wrap, B is found at 1, and A
// wraps again, so A=4. In the third case no wrap is left for the second A, so it is skipped and A
// stays 1.
TEST(BindingTest, MatchesInSchemaOrderWithOneWrap) {
  struct Case {
    const char* label;
    const char* children;
    const char* values;
  } cases[] = {
      {"in order with gaps", "<A>1</A><C>3</C>", "A=1;C=3;"},
      {"one wrap allowed", "<C>3</C><A>1</A><B>2</B>", "A=1;B=2;C=3;"},
      {"a match does not reset the wrap", "<C>3</C><A>1</A><B>2</B><A>4</A>", "A=1;B=2;C=3;"},
      {"an unknown tag resets it", "<C>3</C><A>1</A><X>x</X><B>2</B><A>4</A>", "A=4;B=2;C=3;"},
      {"a repeated simple element keeps the last", "<A>1</A><A>2</A>", "A=2;"},
      {"empty-element tag gives empty text", "<B/><C>3</C>", "B=;C=3;"},
      {"names are case-sensitive", "<a>1</a><B>2</B>", "B=2;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TestObject abc(kAbc, "R");
    abc.LoadFromXML(std::string("<R>") + c.children + "</R>");
    EXPECT_EQ(Values(abc), c.values);
  }
}

// The third Entry wraps back to position 5 and is appended to the list already made there; it does
// not replace that list.
TEST(BindingTest, RepeatedElementsGatherInOneListAcrossAWrap) {
  TestObject doc(kDoc, "Doc");
  doc.LoadFromXML(
      "<Doc><Entry><A>1</A></Entry><Entry><A>2</A></Entry><Tag>x</Tag><Entry><A>3</A></Entry>"
      "<Tag>y</Tag></Doc>");
  auto& entries = doc.ChildAt<TestPartList>(5);
  ASSERT_EQ(entries.Count(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(entries.GetItem(i).TextAt(0), std::to_string(i + 1));
  EXPECT_EQ(doc.ChildAt<TXP_baseVlist>(6).Items(), (std::vector<std::string>{"x", "y"}));
}

// In every case the unknown or misplaced part is skipped whole, so the later <Last> is still read
// and Part is still made.
TEST(BindingTest, UnknownAndMisplacedContentIsSkippedWhole) {
  struct Case {
    const char* label;
    const char* body;
    const char* part;  // values of "Part"
    const char* last;
  } cases[] = {
      {"unknown with children", "<Part><X><A>9</A></X><B>2</B></Part><Last>L</Last>", "B=2;", "L"},
      {"unknown with indentation before its children",
       "<Part>\n  <X>\n    <A>9</A>\n  </X>\n  <B>2</B>\n</Part>\n<Last>L</Last>", "B=2;", "L"},
      {"unknown with text before its children",
       "<Part><X>t<A>9</A><Z/></X><B>2</B></Part><Last>L</Last>", "B=2;", "L"},
      {"nested unknowns", "<Part><X> <Y> <A>9</A> </Y> <A>8</A> </X><B>2</B></Part><Last>L</Last>",
       "B=2;", "L"},
      {"simple element holding child tags", "<Part><A>t<B>9</B></A></Part><Last>L</Last>", "A=t;",
       "L"},
      {"unknown empty-element tag", "<Part><X a=\"1\"/><A>a</A></Part><Last>L</Last>", "A=a;", "L"},
      {"complex as empty-element tag", "<Part/><Last>L</Last>", "", "L"},
      {"complex with only text", "<Part>words</Part><Last>L</Last>", "", "L"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TestObject doc(kDoc, "Doc");
    doc.LoadFromXML(std::string("<Doc>") + c.body + "</Doc>");
    ASSERT_TRUE(doc.HasChild("Part"));
    EXPECT_EQ(Values(doc.ChildAt<TestObject>(3)), c.part);
    EXPECT_EQ(doc.TextAt(9), c.last);
  }
}

// Depth 200000 would overflow the stack if each nested element were skipped by a recursive call;
// SkipElement loops instead.
TEST(BindingTest, DeeplyNestedUnknownElementsDoNotExhaustTheStack) {
  const int depth = 200000;
  std::string doc = "<Doc><Name>n</Name>";
  for (int i = 0; i < depth; ++i) doc += "<X>";
  for (int i = 0; i < depth; ++i) doc += "</X>";
  doc += "<Last>L</Last></Doc>";
  TestObject root(kDoc, "Doc");
  root.LoadFromXML(doc);
  EXPECT_EQ(Values(root), "Name=n;Last=L;");
}

// The second Part replaces the whole first child, so its B=1 is gone and not merged into the new
// one.
TEST(BindingTest, SecondComplexOccurrenceReplacesTheFirst) {
  TestObject doc(kDoc, "Doc");
  doc.LoadFromXML("<Doc><Part><A>1</A><B>1</B></Part><Name>n</Name><Part><A>2</A></Part></Doc>");
  EXPECT_EQ(Values(doc.ChildAt<TestObject>(3)), "A=2;");
}

// The literal <Unit_> does not match the slot, so its "no" is skipped; <Unit> then fills it.
TEST(BindingTest, TrailingUnderscoreNamesMatchWithoutIt) {
  TestObject doc(kDoc, "Doc");
  doc.LoadFromXML("<Doc><Measure><Unit_>no</Unit_><Unit>u</Unit><To>t</To></Measure></Doc>");
  EXPECT_EQ(Values(doc.ChildAt<TestObject>(8)), "Unit_=u;To=t;");
}

// Every getter called here must work on a document that supplied none of the elements it reads.
TEST(BindingTest, GettersOnAbsentElements) {
  TestObject doc(kDoc, "Doc");
  doc.LoadFromXML("<Doc Id=\"\"><Last>L</Last></Doc>");
  EXPECT_EQ(doc.AttributeIntegerAt(0), 0);  // an empty attribute never arrives
  EXPECT_EQ(doc.TextAt(0), "");
  EXPECT_EQ(doc.IntegerAt(1), 0);
  EXPECT_EQ(doc.FloatAt(2), 0.0);
  EXPECT_FALSE(doc.HasChild("Part"));
  TestObject& part = doc.ChildAt<TestObject>(3);
  EXPECT_EQ(part.TagName(), "Part");
  EXPECT_EQ(part.TextAt(0), "");
  EXPECT_EQ(part.IntegerAt(1), 0);
  EXPECT_TRUE(doc.HasChild("Part"));
  // A child made on demand is stored, so the second call returns the same object.
  EXPECT_EQ(&doc.ChildAt<TestObject>(3), &part);
  EXPECT_EQ(doc.ChildAt<TestPartGroup>(4).Count(), 0);
  EXPECT_EQ(doc.ChildAt<TestPartList>(5).Count(), 0);
  // An empty object list made on demand still takes the element name as its tag name.
  EXPECT_EQ(doc.ChildAt<TestPartList>(5).TagName(), "Entry");
  EXPECT_EQ(doc.ChildAt<TXP_baseVlist>(6).Count(), 0);
  EXPECT_FALSE(doc.HasChild("Name"));     // a simple slot holds no child
  EXPECT_FALSE(doc.HasChild("Missing"));  // nor does a name without a slot
}

// An element with the text; an empty text as an empty-element tag, since an
// empty start and end tag pair is passed over by the tokenizer.
std::string Simple(const std::string& name, const std::string& text) {
  // An empty text must be written as <Name/>, since the tokenizer passes over an empty start and
  // end tag pair and the slot would then stay unassigned.
  if (text.empty()) return "<" + name + "/>";
  return "<" + name + ">" + text + "</" + name + ">";
}

// Each text is loaded into a fresh document. "2147483648" is INT32_MAX plus 1 and is rejected, as
// is "1e999", which lies beyond the double range.
TEST(BindingTest, NumberConversions) {
  struct Case {
    const char* text;
    bool ok;
    int32_t integer;
  } integers[] = {
      {"42", true, 42},
      {" -7 ", true, -7},
      {"+3", true, 3},
      {"\n12\n", true, 12},
      {"2147483647", true, INT32_MAX},
      {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"99999999999999999999", false, 0},
      {"", false, 0},
      {" ", false, 0},
      {"1.5", false, 0},
      {"0x10", false, 0},
      {"$10", false, 0},
      {"1 2", false, 0},
      {"- 5", false, 0},
      {"+", false, 0},
      {"abc", false, 0},
  };
  for (const Case& c : integers) {
    SCOPED_TRACE(std::string("integer '") + c.text + "'");
    TestObject doc(kDoc, "Doc");
    doc.LoadFromXML("<Doc>" + Simple("Num", c.text) + "</Doc>");
    if (c.ok) {
      EXPECT_EQ(doc.IntegerAt(1), c.integer);
    } else {
      // The error message quotes the raw text exactly as written, blanks included.
      EXPECT_EQ(Error([&] { doc.IntegerAt(1); }),
                std::string("'") + c.text + "' is not a valid integer value");
      // Checks the exception's type as well as its message.
      EXPECT_THROW(doc.IntegerAt(1), EConvertError);
    }
  }
  struct FloatCase {
    const char* text;
    bool ok;
    double value;
  } floats[] = {
      {"1.5", true, 1.5}, {" -0.25 ", true, -0.25}, {"3", true, 3},       {"1e3", true, 1000},
      {".5", true, 0.5},  {"5.", true, 5},          {"+2E-1", true, 0.2}, {"", false, 0},
      {"1,5", false, 0},  {"inf", false, 0},        {"nan", false, 0},    {"1e", false, 0},
      {"e5", false, 0},   {".", false, 0},          {"1e999", false, 0},  {"0x1p3", false, 0},
      {"1.5x", false, 0},
  };
  // Floats accept exponents and a missing leading or trailing digit, but reject ",", "inf", "nan"
  // and hex.
  for (const FloatCase& c : floats) {
    SCOPED_TRACE(std::string("float '") + c.text + "'");
    TestObject doc(kDoc, "Doc");
    doc.LoadFromXML("<Doc>" + Simple("Amount", c.text) + "</Doc>");
    if (c.ok) {
      EXPECT_DOUBLE_EQ(doc.FloatAt(2), c.value);
    } else {
      EXPECT_EQ(Error([&] { doc.FloatAt(2); }),
                std::string("'") + c.text + "' is not a valid floating point value");
    }
  }
}

// The message names the list's descriptor class, followed by the index in brackets.
TEST(BindingTest, GetItemBounds) {
  TestObject doc(kDoc, "Doc");
  doc.LoadFromXML("<Doc><Entry><A>1</A></Entry><Entry><A>2</A></Entry></Doc>");
  auto& entries = doc.ChildAt<TestPartList>(5);
  EXPECT_EQ(entries.GetItem(1).TextAt(0), "2");
  EXPECT_EQ(Error([&] { entries.GetItem(2); }), "TestPartList [2] out of bounds");
  EXPECT_EQ(Error([&] { entries.GetItem(-1); }), "TestPartList [-1] out of bounds");
  // A group made empty on demand has no items, so index 0 is already out of bounds.
  EXPECT_EQ(Error([&] { doc.ChildAt<TestPartGroup>(4).GetItem(0); }),
            "TestPartGroup [0] out of bounds");
}

// The document element must be named exactly "Doc": another name, a prefix such as "x:", a comment
// alone, plain text or a lone end tag all give the lower-case error.
TEST(BindingTest, DocumentElementMustBeTheRoot) {
  const char* const docs[] = {"<Other/>", "<x:Doc></x:Doc>", "<!-- only a comment -->",
                              "plain text", "</Doc>"};
  for (const char* text : docs) {
    TestObject doc(kDoc, "Doc");
    EXPECT_EQ(Error([&] { doc.LoadFromXML(text); }), "invalid xml") << text;
  }
  TestObject doc(kDoc, "Doc");
  // Empty text is no error and leaves every slot unassigned.
  EXPECT_EQ(Error([&] { doc.LoadFromXML(""); }), "no error");
  EXPECT_EQ(Values(doc), "");
  // A root written as an empty-element tag still has its attributes read.
  doc.LoadFromXML("<Doc Id=\"5\"/>");
  EXPECT_EQ(doc.AttributeIntegerAt(0), 5);
}

// Each document ends in the middle of some part of the tree; all of them give the tokenizer's
// capitalised error.
TEST(BindingTest, TruncatedDocumentsFail) {
  const char* const docs[] = {
      "<Doc><Name>n</Name>",                // cut after a child
      "<Doc><Name>n</Name><Last>cut",       // cut inside text
      "<Doc><Part><A>1</A>",                // inside a child object
      "<Doc><Group><Item><A>1</A></Item>",  // inside a collection
      "<Doc><Entry><A>1</A>",               // inside a list item
      "<Doc><X><Y></Y><Z>",                 // inside an unknown element
      "<Doc><Name>n</Name><>",              // a tag without a name
      "<Doc><Name>n</Name><Last",           // a tag without ">"
  };
  for (const char* text : docs) {
    TestObject doc(kDoc, "Doc");
    EXPECT_EQ(Error([&] { doc.LoadFromXML(text); }), "Invalid xml") << text;
  }
  // What was read before the failure stays until the next load.
  TestObject doc(kDoc, "Doc");
  // A tokenizer failure raises EBindingError; the name read before it and the partial Part child
  // are kept.
  EXPECT_THROW(doc.LoadFromXML("<Doc><Name>n</Name><Part><A>1</A>"), EBindingError);
  EXPECT_EQ(doc.TextAt(0), "n");
  EXPECT_EQ(Values(doc.ChildAt<TestObject>(3)), "A=1;");
}

// The second load clears the first completely: the Id attribute goes back to 0, Name, Part and Tag
// are gone, and Entry holds only the new item.
TEST(BindingTest, ReloadLeavesNothingOfTheFirstDocument) {
  TestObject doc(kDoc, "Doc");
  doc.LoadFromXML(
      "<Doc Id=\"3\"><Name>n</Name><Part><A>1</A></Part><Entry><A>1</A></Entry><Tag>t</Tag>"
      "</Doc>");
  doc.LoadFromXML("<Doc><Entry><A>2</A></Entry><Last>L</Last></Doc>");
  EXPECT_EQ(doc.AttributeIntegerAt(0), 0);
  EXPECT_EQ(Values(doc), "Last=L;");
  EXPECT_FALSE(doc.HasChild("Part"));
  EXPECT_FALSE(doc.HasChild("Tag"));
  ASSERT_EQ(doc.ChildAt<TestPartList>(5).Count(), 1);
  EXPECT_EQ(doc.ChildAt<TestPartList>(5).GetItem(0).TextAt(0), "2");
}

}  // namespace
}  // namespace orva::emis
