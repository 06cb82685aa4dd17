// The device import: row numbers, the four row errors in order, preview without writes, and an
// import of all rows or none.
#include <gtest/gtest.h>

#include "support.hpp"

namespace shoptest {
namespace {

// Builds a valid row with a default name and status. `update` lets `extra` overwrite those
// defaults or add fields, so `{{"name", ""}}` blanks the name and `{{"id", "d9"}}` adds an id.
json row(const std::string& serial, json extra = json::object()) {
  json r = {{"name", "机身"}, {"serialNumber", serial}, {"status", "ready"}};
  r.update(extra);
  return r;
}

class Import : public RentalTest {
 protected:
  base::Result<json> preview(json rows) { return call("rental_devices_import_preview", {{"rows", std::move(rows)}}); }
  base::Result<json> import(json rows) { return call("rental_devices_import", {{"rows", std::move(rows)}}); }
};

TEST_F(Import, RowErrorsInOrder) {
  // d1 holds sn-1 in this shop, x1 holds OTHER-1 in shop-b, and I-1 is a listing of this shop, so
  // rows can hit an existing serial, a foreign serial and a linked listing.
  add_device("d1", "sn-1");
  add_device("x1", "OTHER-1", "ready", "shop-b");
  put(store::kind::kItems, {{"id", "I-1"}, {"accountId", kShop}});
  struct Case {
    const char* name;
    json row;
    json errors;
  } cases[] = {
      {"the shop has it in other letters", row("SN-1"), {"店铺已有此编号，不会覆盖已有设备"}},
      {"twice in the sheet, first", row("dup-1"), {"表格内设备编号重复"}},
      {"twice in the sheet, second", row(" DUP-1 "), {"表格内设备编号重复"}},
      {"another shop's serial", row("other-1"), json::array()},
      {"an id", row("N-1", {{"id", "d9"}}), {"批量导入仅支持新增资料；图片请关联商品或在设备中设置"}},
      {"a photo, also invalid", row("N-2", {{"photoData", "x"}}),
       {"批量导入仅支持新增资料；图片请关联商品或在设备中设置", "设备图片需为 JPEG 缩略图"}},
      {"an empty id and photo", row("N-3", {{"id", ""}, {"photoData", ""}}), json::array()},
      {"an empty serial", row("  "), {"设备编号不能为空且不能超过 120 字节"}},
      {"another empty serial", row(""), {"设备编号不能为空且不能超过 120 字节"}},
      {"a listing of the shop", row("N-4", {{"itemId", "I-1"}}), json::array()},
      {"a listing not of the shop", row("N-5", {{"itemId", "I-9"}}), {"关联商品 ID 不在此店铺，请先同步商品或留空"}},
      {"first validation failure only", {{"serialNumber", "N-6"}, {"status", "gone"}}, {"设备名称不能为空且不能超过 180 字节"}},
      {"a bad status", row("N-7", {{"status", "可排期"}}), {"设备状态无效"}},
      {"13 tags", row("N-8", {{"tags", json(std::vector<std::string>(13, "t"))}}), {"每台设备最多 12 个标签"}},
      {"four errors", row("sn-1", {{"name", ""}, {"id", "d1"}}),
       {"店铺已有此编号，不会覆盖已有设备", "表格内设备编号重复", "批量导入仅支持新增资料；图片请关联商品或在设备中设置",
        "设备名称不能为空且不能超过 180 字节"}},
      {"the four errors' twin", row("SN-1"), {"店铺已有此编号，不会覆盖已有设备", "表格内设备编号重复"}},
      {"not an object", 7, {"设备名称不能为空且不能超过 180 字节"}},
  };
  // "the shop has it" and "the four errors' twin" share SN-1 with "four errors": all three are twins.
  json rows = json::array();
  // All cases form one sheet, so duplicates are checked across every row. dup-1 and " DUP-1 "
  // collide after trimming and ignoring case, while the two blank serials are reported only as
  // blank.
  for (const auto& c : cases) rows.push_back(c.row);
  auto r = preview(rows);
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ((*r)["rows"].size(), std::size(cases));
  int invalid = 0;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    json want = cases[i].errors;
    // Case 0 (SN-1) also collides inside the sheet with cases 14 and 15. Its entry lists only the
    // shop error, so the duplicate error is appended after it.
    if (i == 0) want.push_back("表格内设备编号重复");
    // Each result is exactly its errors plus a row number of index plus 2, so "not an object" at
    // index 16 is row 18. Errors come in a fixed order: existing serial, sheet duplicate,
    // add-only, then the first field failure.
    EXPECT_EQ((*r)["rows"][i], (json{{"errors", want}, {"rowNumber", i + 2}})) << cases[i].name;
    // Only cases 3, 6 and 9 have no errors, so invalid is 14 and valid is 3 of 17.
    invalid += want.empty() ? 0 : 1;
  }
  EXPECT_EQ((*r)["total"], std::size(cases));
  EXPECT_EQ((*r)["invalid"], invalid);
  EXPECT_EQ((*r)["valid"], std::size(cases) - invalid);
}

TEST_F(Import, RowNumbers) {
  json rows = json::array();
  // A given row number is kept only when it is an integer from 2 to 5001. Otherwise (absent, 1,
  // 6000, 5002, -3, 7.0, "9") the row gets its position plus 2. For example, index 5 with 5002
  // becomes 7, and the repeated 2 is left as it is.
  for (json n : {json(), json(1), json(6000), json(2), json(5001), json(5002), json(-3), json(7.0), json("9"), json(40)}) {
    json r = row("R-" + std::to_string(rows.size()));
    if (!n.is_null()) r["rowNumber"] = n;
    rows.push_back(r);
  }
  auto r = preview(rows);
  ASSERT_TRUE(r.ok()) << r.error();
  json numbers = json::array();
  for (const json& x : (*r)["rows"]) numbers.push_back(x["rowNumber"]);
  EXPECT_EQ(numbers, (json{2, 3, 4, 2, 5001, 7, 8, 9, 10, 40}));
}

TEST_F(Import, PreviewWritesNothingAndTheImportAllOrNothing) {
  struct Case {
    const char* name;
    json payload;
    std::string expect;
  } refusals[] = {
      {"no rows", json::object(), "请选择设备表格"},
      {"rows not a list", {{"rows", "a.xlsx"}}, "请选择设备表格"},
      {"empty rows", {{"rows", json::array()}}, "每次导入 1–5000 台设备"},
      {"5001 rows", {{"rows", json(std::vector<json>(5001, row("X")))}}, "每次导入 1–5000 台设备"},
  };
  // Both actions share these checks and refuse before any row is read, so 5001 copies of one
  // serial fail on the count alone.
  for (const auto& c : refusals) {
    EXPECT_EQ(text_of(call("rental_devices_import_preview", c.payload)), c.expect) << c.name;
    EXPECT_EQ(text_of(call("rental_devices_import", c.payload)), c.expect) << c.name;
  }

  // Only A-2 is invalid. The import refuses the whole sheet, so the valid A-1 and A-3 are not
  // written either.
  const json rows = {row("A-1"), row("A-2", {{"name", ""}}), row("A-3")};
  const std::size_t logs = audit_count();
  auto p = preview(rows);
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ((*p)["total"], 3);
  EXPECT_EQ((*p)["invalid"], 1);
  EXPECT_EQ((*p)["valid"], 2);
  EXPECT_EQ(text_of(import(rows)), "仍有 1 行未通过校验，未导入任何设备；请重新预览");
  EXPECT_TRUE(all(store::kind::kRentalDevices).empty());
  EXPECT_EQ(audit_count(), logs);

  // A write failing after earlier ones leaves no device behind.
  fail_inserts("audit");
  // The text raised by the failing audit insert comes back as the action's error.
  EXPECT_EQ(text_of(import({row("A-1"), row("A-3")})), "disk refused");
  exec("DROP TRIGGER fail_audit");
  EXPECT_TRUE(all(store::kind::kRentalDevices).empty());
}

TEST_F(Import, FiveThousandRowsInOneGo) {
  json rows = json::array();
  for (int i = 0; i < 5000; ++i) {
    rows.push_back(row("SN-" + std::to_string(i), {{"group", "相机"}, {"tags", {"全画幅", "含电池"}}, {"note", " 整批 "}}));
  }
  const std::size_t logs = audit_count();
  auto r = import(rows);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, (json{{"imported", 5000}}));
  const std::vector<json> devices = all(store::kind::kRentalDevices);
  ASSERT_EQ(devices.size(), 5000u);
  EXPECT_EQ(devices[0]["serialNumber"], "SN-0");
  EXPECT_EQ(devices[4999]["serialNumber"], "SN-4999");
  const std::string id = devices[0]["id"];
  // The note is trimmed to "整批". itemId and photoData are stored as empty text, and the record
  // carries the shop, the test clock's time and version 1.
  EXPECT_EQ(devices[0], (json{{"accountId", kShop}, {"group", "相机"}, {"id", id}, {"itemId", ""}, {"name", "机身"},
                              {"note", "整批"}, {"photoData", ""}, {"serialNumber", "SN-0"}, {"status", "ready"},
                              {"tags", {"全画幅", "含电池"}}, {"updatedAt", kNow}, {"version", 1}}));
  EXPECT_EQ(audit_count(), logs + 1);
  EXPECT_EQ(audit()[0]["action"], "Excel 导入设备");
  EXPECT_EQ(audit()[0]["detail"], "新增 5000 台设备");

  // Imported once, the same sheet now only meets its own serials.
  auto again = preview(json{rows[0], rows[1]});
  ASSERT_TRUE(again.ok());
  // SN-0 and SN-1 differ, so row 1 shows the existing-serial error with no sheet duplicate.
  EXPECT_EQ((*again)["invalid"], 2);
  EXPECT_EQ((*again)["rows"][1]["errors"], (json{"店铺已有此编号，不会覆盖已有设备"}));
}

// The import writes its records as text; it must be the very text the store writes for a record,
// whatever the fields hold.
TEST_F(Import, StoredTextIsTheStoresOwnForm) {
  put(store::kind::kItems, {{"id", "I-\"1"}, {"accountId", kShop}});
  // Expected result for this row (want[0]): name and note lose their outer spaces and the trailing
  // U+2028 but keep the inner tab and CRLF. " a\"b " is trimmed, and "A\"B" is dropped as its
  // case-insensitive duplicate. "\b\f" loses its form feed, and the serial's control characters
  // are kept.
  const json rows = {
      row("SN/\x01\x1f\x7f", {{"name", " 引号\"与反斜杠\\ 和\t制表 "},
                                {"group", "😀相机"},
                                {"tags", {" a\"b ", "A\"B", "\b\f", "</>"}},
                                {"itemId", "I-\"1"},
                                {"note", "第一行\r\n第二行\u2028"}}),
      row("SN-2", {{"status", "retired"}, {"tags", json::array()}, {"group", " "}}),
  };
  auto r = import(rows);
  ASSERT_TRUE(r.ok()) << r.error();
  const std::vector<std::string> bodies = with_conn([](store::Connection& c) {
    std::vector<std::string> out;
    auto q = c.query("SELECT body FROM records WHERE kind='rentalDevices' ORDER BY rowid").value();
    while (q.step().value()) out.emplace_back(q.column_text(0));
    return out;
  });
  ASSERT_EQ(bodies.size(), 2u);
  const json want[] = {
      {{"accountId", kShop}, {"group", "😀相机"}, {"itemId", "I-\"1"}, {"name", "引号\"与反斜杠\\ 和\t制表"},
       {"note", "第一行\r\n第二行"}, {"photoData", ""}, {"serialNumber", "SN/\x01\x1f\x7f"}, {"status", "ready"},
       {"tags", {"a\"b", "\b", "</>"}}, {"updatedAt", kNow}, {"version", 1}},
      {{"accountId", kShop}, {"group", ""}, {"itemId", ""}, {"name", "机身"}, {"note", ""}, {"photoData", ""},
       {"serialNumber", "SN-2"}, {"status", "retired"}, {"tags", json::array()}, {"updatedAt", kNow}, {"version", 1}},
  };
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    json stored = base::parse(bodies[i]).value();
    // Re-dumping the parsed body must give back the same bytes, which holds only if the import
    // wrote the store's own serialization.
    EXPECT_EQ(bodies[i], base::dump(stored).value());
    ASSERT_TRUE(stored["id"].is_string());
    // The id is generated, so only its 36-character length is fixed; it is copied into the
    // expectation before comparing.
    EXPECT_EQ(stored["id"].get<std::string>().size(), 36u);
    json expect = want[i];
    expect["id"] = stored["id"];
    EXPECT_EQ(stored, expect) << bodies[i];
  }

  // Text that is not UTF-8 cannot be written as JSON: the store's refusal, and nothing is added.
  EXPECT_EQ(text_of(import({row("U-1"), row("U-2", {{"note", "好\xff"}})})), "JSON 文本含有无效的 UTF-8 字符");
  // U-1 was valid but is not stored either; only the two earlier devices remain.
  EXPECT_EQ(all(store::kind::kRentalDevices).size(), 2u);
}

}  // namespace
}  // namespace shoptest
