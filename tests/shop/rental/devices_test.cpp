// Rental mode, its gate and the dispatcher's transaction, and the saving of one device.
#include <gtest/gtest.h>

#include "base/codec.hpp"
#include "support.hpp"

namespace shoptest {
namespace {

// The longest JPEG data URL of at most `size` bytes: FF D8 FF, filler, FF D9. After the 23 bytes of
// the prefix padded Base64 comes in fours, so 39,999 bytes is the longest photo a device can have.
std::string jpeg_url(std::size_t size) {
  const std::string prefix = "data:image/jpeg;base64,";
  const std::size_t bytes = (size - prefix.size()) / 4 * 3;
  std::string raw = "\xFF\xD8\xFF" + std::string(bytes - 5, 'x') + "\xFF\xD9";
  return prefix + base::base64_encode(raw);
}

// A group of `n` CJK characters, three bytes each.
std::string group_of(int n) {
  std::string g;
  for (int i = 0; i < n; ++i) g += "组";
  return g;
}

json device(const std::string& serial, json extra = json::object()) {
  json d = {{"name", "机身"}, {"serialNumber", serial}, {"status", "ready"}};
  d.update(extra);
  return d;
}

TEST_F(RentalTest, TheArmChecksTheShopAndRunsInOneTransaction) {
  struct Case {
    const char* name;
    std::string action;
    json payload;
    std::string expect;
  } cases[] = {
      {"no shop", "rental_save", json::object(), "accountId 不能为空且不能超过 100 字节"},
      {"unknown shop", "rental_device_save", {{"accountId", "nobody"}}, "记录不存在"},
      {"unknown shop, settings", "rental_settings_save", {{"accountId", "nobody"}, {"enabled", true}}, "记录不存在"},
      {"enabled not a boolean", "rental_settings_save", {{"accountId", kShop}, {"enabled", "true"}}, "请选择是否开启租赁模式"},
      {"enabled missing", "rental_settings_save", {{"accountId", kShop}}, "请选择是否开启租赁模式"},
      {"names are exact", "rental_Save", json::object(), "未知本地操作"},
      {"the template is not the dispatcher's", "rental_device_template", json::object(), "未知本地操作"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_of(local(c.action, c.payload)), c.expect) << c.name;
  EXPECT_EQ(with_conn([](store::Connection& conn) {
              return text_of(rental::run_rental_action("rental_delete", json::object(), kShop, conn));
            }),
            "未知租赁操作");

  // A write that fails after the action's earlier writes takes them along.
  fail_inserts("audit");
  EXPECT_EQ(text_of(call("rental_device_save", device("CAM-01"))), "disk refused");
  EXPECT_EQ(text_of(call("rental_settings_save", {{"enabled", false}})), "disk refused");
  exec("DROP TRIGGER fail_audit");
  EXPECT_TRUE(all(store::kind::kRentalDevices).empty());
  EXPECT_EQ(find(store::kind::kRentalSettings, kShop, kShop)->at("enabled"), true);
  // And no transaction is left open for the next action.
  EXPECT_TRUE(call("rental_device_save", device("CAM-01")).ok());
}

TEST_F(RentalTest, RentalModeOffKeepsTheBooksAndClosesEveryOtherAction) {
  add_device("d1", "CAM-01");
  add_order("O-1");
  add_booking({{"orderId", "O-1"}, {"accountId", kShop}, {"status", "paid"}, {"deviceIds", {"d1"}}});

  auto off = call("rental_settings_save", {{"enabled", false}});
  ASSERT_TRUE(off.ok()) << off.error();
  EXPECT_EQ(*off, (json{{"accountId", kShop}, {"enabled", false}, {"id", kShop}}));
  EXPECT_EQ(audit()[0]["detail"], "已关闭，设备和排期保留");
  EXPECT_EQ(audit()[1]["detail"], "已开启");
  EXPECT_EQ(audit()[0]["action"], "租赁模式");
  EXPECT_EQ(all(store::kind::kRentalDevices).size(), 1u);
  EXPECT_EQ(all(store::kind::kRentals).size(), 1u);

  const json rows = {{"rows", {device("CAM-02")}}};
  for (const char* action : {"rental_device_save", "rental_save", "rental_devices_import_preview", "rental_devices_import"}) {
    EXPECT_EQ(text_of(call(action, action == std::string("rental_device_save") ? device("CAM-02") : rows)),
              "请先在账号管理中开启此店铺的租赁模式")
        << action;
  }
  // A shop that never had settings is off too, and so is one whose flag is not the value true.
  add_shop("shop-b");
  EXPECT_EQ(text_of(call("rental_device_save", {{"accountId", "shop-b"}})), "请先在账号管理中开启此店铺的租赁模式");
  put(store::kind::kRentalSettings, {{"id", "shop-b"}, {"accountId", "shop-b"}, {"enabled", 1}});
  EXPECT_EQ(text_of(call("rental_device_save", {{"accountId", "shop-b"}})), "请先在账号管理中开启此店铺的租赁模式");
}

TEST_F(RentalTest, ANewDeviceIsStoredWholeWithVersionOne) {
  put(store::kind::kItems, {{"id", "I-1"}, {"accountId", kShop}});
  auto saved = call("rental_device_save", device(" CAM-01 ", {{"itemId", " I-1 "}, {"group", " 相机 "},
                                                             {"note", " 含电池 "}, {"photoData", jpeg_url(64)}}));
  ASSERT_TRUE(saved.ok()) << saved.error();
  const std::string id = (*saved)["id"];
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(*saved, (json{{"accountId", kShop}, {"group", "相机"}, {"id", id}, {"itemId", "I-1"}, {"name", "机身"},
                          {"note", "含电池"}, {"photoData", jpeg_url(64)}, {"serialNumber", "CAM-01"},
                          {"status", "ready"}, {"tags", json::array()}, {"updatedAt", kNow}, {"version", 1}}));
  EXPECT_EQ(*find(store::kind::kRentalDevices, kShop, id), *saved);
  EXPECT_EQ(audit()[0]["action"], "保存租赁设备");
  EXPECT_EQ(audit()[0]["detail"], "设备 CAM-01");

  // The second of two saves that saw one version fails.
  json edit = device("CAM-01", {{"id", id}, {"version", 1}, {"name", "机身 A"}});
  ASSERT_TRUE(call("rental_device_save", edit).ok());
  edit["name"] = "机身 B";
  EXPECT_EQ(text_of(call("rental_device_save", edit)), "记录已被其他窗口修改，请刷新后重试");
  EXPECT_EQ(find(store::kind::kRentalDevices, kShop, id)->at("name"), "机身 A");
  EXPECT_EQ(find(store::kind::kRentalDevices, kShop, id)->at("version"), 2);
}

TEST_F(RentalTest, DeviceSaveChecksInOrder) {
  add_device("d1", "CAM-01");
  add_device("x1", "CAM-09", "ready", "shop-b");
  struct Case {
    const char* name;
    json payload;
    std::string expect;  // empty: saved
  } cases[] = {
      {"a new device with a version", device("N-1", {{"version", 1}}), "记录已被其他窗口修改，请刷新后重试"},
      {"an unknown id", device("N-1", {{"id", "nope"}}), "记录不存在"},
      {"an id too long", device("N-1", {{"id", std::string(101, 'i')}}), "id 不能为空且不能超过 100 字节"},
      {"an id of spaces", device("N-1", {{"id", "   "}}), "id 不能为空且不能超过 100 字节"},
      {"stale version before the serial", {{"id", "d1"}}, "记录已被其他窗口修改，请刷新后重试"},
      {"no serial", {{"name", "x"}, {"status", "ready"}}, "serialNumber 不能为空且不能超过 120 字节"},
      {"serial too long", device(std::string(121, 's')), "serialNumber 不能为空且不能超过 120 字节"},
      {"no status", {{"serialNumber", "N-1"}}, "status 不能为空且不能超过 30 字节"},
      {"an unknown status", device("N-1", {{"status", "broken"}}), "设备状态无效"},
      {"status in capitals", device("N-1", {{"status", "Ready"}}), "设备状态无效"},
      {"case twin in the shop", device("cam-01"), "此店铺已有相同设备编号"},
      {"unknown listing", device("N-1", {{"itemId", "I-9"}}), "记录不存在"},
      {"no name", device("N-1", {{"name", " "}}), "设备名称不能为空且不能超过 180 字节"},
      {"name too long", device("N-1", {{"name", std::string(181, 'n')}}), "设备名称不能为空且不能超过 180 字节"},
      {"group not a text", device("N-1", {{"group", 3}}), "设备分组格式无效"},
      {"group of null", device("N-1", {{"group", nullptr}}), "设备分组格式无效"},
      {"31 characters of group", device("N-1", {{"group", group_of(31)}}), "分组名称不能超过 30 字"},
      {"30 characters of group", device("N-2", {{"group", group_of(30)}}), ""},
      {"tags not a list", device("N-1", {{"tags", "a,b"}}), "标签格式无效"},
      {"a tag not a text", device("N-1", {{"tags", {"a", 1}}}), "标签格式无效"},
      {"13 raw tags", device("N-1", {{"tags", {"a", "a", "", "", "b", "c", "d", "e", "f", "g", "h", "i", "j"}}}),
       "每台设备最多 12 个标签"},
      {"a tag of 21 characters", device("N-1", {{"tags", {std::string(21, 't')}}}), "每个标签最多 20 字"},
      {"photo not a text", device("N-1", {{"photoData", false}}), "设备图片格式无效"},
      {"photo of 40,000 bytes is not Base64", device("N-1", {{"photoData", jpeg_url(40000) + "A"}}), "设备图片编码无效"},
      {"photo of 40,001 bytes", device("N-1", {{"photoData", jpeg_url(40000) + "AA"}}), "设备缩略图过大，请重新选择图片"},
      {"photo of another type", device("N-1", {{"photoData", "data:image/png;base64,iVBORw0KGgo="}}),
       "设备图片需为 JPEG 缩略图"},
      {"photo not strict Base64", device("N-1", {{"photoData", "data:image/jpeg;base64,/9j/2Q"}}), "设备图片编码无效"},
      {"photo with a line break", device("N-1", {{"photoData", "data:image/jpeg;base64,/9j/\n2Q=="}}),
       "设备图片编码无效"},
      {"photo bytes not a JPEG", device("N-1", {{"photoData", "data:image/jpeg;base64," + base::base64_encode("\xFF\xD8\xFF\x00")}}),
       "设备图片内容无效"},
      {"photo too short", device("N-1", {{"photoData", "data:image/jpeg;base64," + base::base64_encode("\xFF\xD9")}}),
       "设备图片内容无效"},
      {"note too long", device("N-1", {{"note", std::string(3001, 'n')}}), "备注不能超过 3000 字节"},
      {"same serial in another shop", device("CAM-09"), ""},
  };
  for (const auto& c : cases) {
    const std::size_t before = all(store::kind::kRentalDevices).size();
    auto r = call("rental_device_save", c.payload);
    if (c.expect.empty()) {
      EXPECT_TRUE(r.ok()) << c.name << ": " << r.error();
    } else {
      EXPECT_EQ(text_of(r), c.expect) << c.name;
      EXPECT_EQ(all(store::kind::kRentalDevices).size(), before) << c.name;
    }
  }
}

TEST_F(RentalTest, SerialsTagsAndPhotoAsStored) {
  auto first = call("rental_device_save", device("CAM-01", {{"tags", {" a ", "A", "", "b", "B "}}, {"photoData", jpeg_url(40000)}}));
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ((*first)["tags"], (json{"a", "b"}));
  EXPECT_EQ((*first)["photoData"].get<std::string>().size(), 39999u);
  const std::string id = (*first)["id"];

  // Re-saving with its own serial in other letters is fine; what the payload leaves out stays.
  auto again = call("rental_device_save", {{"id", id}, {"version", 1}, {"name", "机身"}, {"serialNumber", "cam-01"},
                                           {"status", "ready"}, {"itemId", "   "}});
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ((*again)["tags"], (json{"a", "b"}));
  EXPECT_EQ((*again)["photoData"], (*first)["photoData"]);
  EXPECT_EQ((*again)["serialNumber"], "cam-01");
  EXPECT_EQ((*again)["itemId"], "");

  // An empty photo removes it; ASCII folding only, so full-width letters are other serials.
  auto cleared = call("rental_device_save", device("cam-01", {{"id", id}, {"version", 2}, {"photoData", ""}, {"group", "镜头"}}));
  ASSERT_TRUE(cleared.ok()) << cleared.error();
  EXPECT_EQ((*cleared)["photoData"], "");
  EXPECT_EQ((*cleared)["group"], "镜头");
  EXPECT_TRUE(call("rental_device_save", device("ＣＡＭ-01")).ok());
  EXPECT_EQ(text_of(call("rental_device_save", device("CAM-01 "))), "此店铺已有相同设备编号");
}

TEST_F(RentalTest, ADeviceLeavesServiceOnlyWhenNoActiveBookingHoldsIt) {
  add_device("d1", "CAM-01");
  add_order("O-1");
  add_booking({{"orderId", "O-1"}, {"accountId", kShop}, {"status", "paid"}, {"deviceIds", {"d1"}}});
  // Another shop's booking of the same id holds nothing here.
  add_booking({{"orderId", "O-9"}, {"accountId", "shop-b"}, {"status", "paid"}, {"deviceIds", {"d2"}}});
  add_device("d2", "CAM-02");
  json edit = device("CAM-01", {{"id", "d1"}, {"version", 1}, {"status", "maintenance"}});
  EXPECT_EQ(text_of(call("rental_device_save", edit)), "设备仍有关联排期，请先取消预约或确认回库");
  EXPECT_TRUE(call("rental_device_save", device("CAM-02", {{"id", "d2"}, {"version", 1}, {"status", "retired"}})).ok());
  // Staying ready is always allowed.
  edit["status"] = "ready";
  ASSERT_TRUE(call("rental_device_save", edit).ok());

  for (const char* closing : {"completed", "cancelled"}) {
    add_booking({{"orderId", "O-1"}, {"accountId", kShop}, {"status", closing}, {"deviceIds", {"d1"}}});
    json leave = device("CAM-01", {{"id", "d1"}, {"version", find(store::kind::kRentalDevices, kShop, "d1")->at("version")},
                                   {"status", "maintenance"}});
    EXPECT_TRUE(call("rental_device_save", leave).ok()) << closing;
    leave["version"] = leave["version"].get<int>() + 1;
    leave["status"] = "ready";
    ASSERT_TRUE(call("rental_device_save", leave).ok());
  }
}

}  // namespace
}  // namespace shoptest
