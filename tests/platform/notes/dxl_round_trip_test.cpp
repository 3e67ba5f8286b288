// DXL out and in again: every item kind, a whole database as a server writes
// it, the documents options, image-resource pictures, and refused input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "platform/notes/dxl_api.h"
#include "platform/notes/ln_classes.h"
#include "platform/notes/records.h"
#include "tests/platform/notes/notes_fixture.h"

namespace pvl::test {
namespace {

using pvl::notes::Store;

// A database as a Notes server exports it: database info, ACL, design
// elements, documents with fonts, tables, links, pictures, names fields and
// an attachment.
const char kServerExport[] = R"(<?xml version='1.0' encoding='utf-8'?>
<!DOCTYPE database SYSTEM 'xmlschemas/domino_8_5_3.dtd'>
<database xmlns='http://www.lotus.com/dxl' version='8.5' maintenanceversion='3.0'
 replicaid='C1257A6B00375F2D' path='CN=Srv/O=Acme!!mail\jdoe.nsf' title='Pictures'>
<databaseinfo dbid='C1257A6B00375F2D' odsversion='51' diskspace='1048576' percentused='92.5'
 numberofdocuments='2'><datamodified><datetime dst='true'>20090602T165055,48+02</datetime></datamodified>
<designmodified><datetime dst='true'>20090601T101010,00+02</datetime></designmodified></databaseinfo>
<launchsettings><noteslaunch whenopened='openaboutdocument'/></launchsettings>
<acl maxinternetaccess='editor'>
<aclentry name='-Default-' default='true' level='reader'/>
<aclentry name='CN=Jo Doe/O=Acme' level='manager' deletedocs='true'/>
<aclentry name='LocalDomainServers' type='servergroup' level='manager'/>
<logentry>04.06.2009 10:01:02 CN=Jo Doe/O=Acme updated -Default-</logentry>
</acl>
<form name='Memo' alias='M' publicaccess='false'>
<noteinfo noteid='11a' unid='A11257A6B0375F2DC12576CC004C3B1A' sequence='4'>
<created><datetime dst='true'>20090601T101010,00+02</datetime></created></noteinfo>
<updatedby><name>CN=Jo Doe/O=Acme</name></updatedby>
<wassignedby><name>CN=Jo Doe/O=Acme</name></wassignedby>
<body><richtext><pardef id='1'/><par def='1'>Subject: <field type='text' kind='editable' name='Subject'/></par></richtext></body>
<item name='$Info' sign='true'><rawitemdata type='1'>AAEC</rawitemdata></item>
</form>
<view name='All' alias='($All)'><noteinfo noteid='11e' unid='B11257A6B0375F2DC12576CC004C3B1A' sequence='2'/>
<column sort='ascending' width='10'><columnheader title='Subject'/></column>
<item name='$Formula'><formula>SELECT @All</formula></item></view>
<agent name='Clean up' trigger='scheduled'><noteinfo unid='C11257A6B0375F2DC12576CC004C3B1A'/>
<code event='action'><formula>FIELD x := 1</formula></code></agent>
<page name='About'><noteinfo unid='D11257A6B0375F2DC12576CC004C3B1A'/><body><richtext><par>About</par></richtext></body></page>
<document form='Memo'>
<noteinfo noteid='8f6' unid='4AFE5E8C2E3B0C6AC12575CC004C3B1A' sequence='7'>
<created><datetime dst='true'>20090602T165055,48+02</datetime></created>
<modified><datetime dst='true'>20090603T080000,00+02</datetime></modified></noteinfo>
<updatedby><name>CN=Jo Doe/O=Acme</name><name>CN=Al Ex/O=Acme</name></updatedby>
<revisions><datetime dst='true'>20090602T170000,00+02</datetime></revisions>
<item name='Subject' summary='true'><text>Photos from &lt;Paris&gt; &amp; more</text></item>
<item name='Readers' summary='true' names='true' readers='true'><textlist><text>CN=Jo Doe/O=Acme</text><text>[Admin]</text></textlist></item>
<item name='Authors' summary='true' names='true' authors='true'><text>CN=Jo Doe/O=Acme</text></item>
<item name='Sizes'><numberlist><number>1</number><number>2.5</number><number>-3e-05</number></numberlist></item>
<item name='Taken'><datetimelist><datetime dst='true'>20090602T165055,48+02</datetime><datetimepair><datetime>20090101</datetime><datetime>20091231</datetime></datetimepair></datetimelist></item>
<item name='Body'><richtext>
<pardef id='1' leftmargin='1in' hide='notes web'><code event='hidewhen'><formula>@False</formula></code></pardef>
<par def='1'><run><font size='14pt' style='bold' color='blue'/>Title</run></par>
<par def='1'>A link: <urllink href='http://example.com/?a=1&amp;b=2'>example</urllink>
and a doclink <doclink document='4AFE5E8C2E3B0C6AC12575CC004C3B1A' view='B11257A6B0375F2DC12576CC004C3B1A'/>.</par>
<table widthtype='fixedleft' refwidth='6in'><tablecolumn width='3in'/><tablecolumn width='3in'/>
<tablerow><tablecell><pardef id='2'/><par def='2'>cell 1</par></tablecell><tablecell><par def='2'>cell  2 </par></tablecell></tablerow></table>
<par def='1'><picture height='1px' width='1px'><gif>R0lGODlhAQABAIAAAP///wAAACwAAAAAAQABAAACAkQBADs=</gif></picture><break/>after</par>
<par def='1'><attachmentref name='a.txt' displayname='a.txt'><picture height='34px' width='61px'><notesbitmap>AAEC</notesbitmap></picture></attachmentref></par>
</richtext></item>
<item name='$FILE' summary='true' sign='true' seal='true'><object><file hosttype='msdos' compression='none' flags='storedindoc' encoding='none' name='a.txt'><created><datetime>20090602T165055,48+02</datetime></created><modified><datetime>20090602T165055,48+02</datetime></modified><filedata>aGVsbG8=</filedata></file></object></item>
</document>
<document form='Reply'>
<noteinfo unid='5AFE5E8C2E3B0C6AC12575CC004C3B1A'/>
<item name='Empty'><text/></item>
<item name='Blank'><text>  </text></item>
</document>
</database>
)";

TEST_F(NotesTest, ServerExportImportsWholeAndRoundTripsEveryItem) {
  auto a = NewStore("a.nsf");
  notes::ImportResult result;
  ASSERT_EQ(Import(*a, kServerExport, 6, &result, 6, 6), NOERROR) << result.log;
  EXPECT_EQ(DocumentCount(*a), 2u);
  EXPECT_EQ(result.imported.size(), 6u);  // form, view, agent, page and two documents
  NOTEID form = 0;
  EXPECT_EQ(a->FindDesign("form", "M", NOTE_CLASS_FORM, &form), NOERROR);
  EXPECT_NE(a->GetInfo("acl").find("LocalDomainServers"), std::string::npos);

  auto items = ItemsOf(*a, "4afe5e8c2e3b0c6ac12575cc004c3b1a");
  ASSERT_EQ(items.size(), 8u);  // Form from the form attribute, then the seven items
  EXPECT_EQ(items[0].substr(0, 5), "Form|");

  // Both rich-text forms carry every item back unchanged, markup included.
  for (int option : {1, 0}) {
    std::string dxl = Export(*a, {}, option);
    auto b = NewStore("b" + std::to_string(option) + ".nsf");
    notes::ImportResult again;
    ASSERT_EQ(Import(*b, dxl, 6, &again, 6, 6), NOERROR) << again.log << "\n" << dxl;
    for (const char* unid : {"4AFE5E8C2E3B0C6AC12575CC004C3B1A", "5AFE5E8C2E3B0C6AC12575CC004C3B1A",
                             "A11257A6B0375F2DC12576CC004C3B1A", "B11257A6B0375F2DC12576CC004C3B1A"})
      EXPECT_EQ(ItemsOf(*b, unid), ItemsOf(*a, unid)) << unid << " option " << option;
  }

  // Kept markup comes out as it went in.
  std::string out = Export(*a, {});
  for (const char* piece : {"<updatedby><name>CN=Jo Doe/O=Acme</name><name>CN=Al Ex/O=Acme</name></updatedby>",
                            "<urllink href='http://example.com/?a=1&amp;b=2'>example</urllink>\nand a doclink",
                            "<tablecell><par def='2'>cell  2 </par></tablecell>",
                            "<datetime dst='true'>20090602T165055,48+02</datetime>",
                            "<column sort='ascending' width='10'><columnheader title='Subject'/></column>",
                            "<gif>R0lGODlhAQABAIAAAP///wAAACwAAAAAAQABAAACAkQBADs=\n</gif>",
                            "<text>  </text>", "<text/>",
                            "<launchsettings><noteslaunch whenopened='openaboutdocument'/></launchsettings>", "<item name='$Info' sign='true'><rawitemdata type='1'>"})
    EXPECT_NE(out.find(piece), std::string::npos) << piece;
}

TEST_F(NotesTest, DesignAndAclOptionsSkipWhatTheySay) {
  auto a = NewStore("a.nsf");
  std::string aclBefore = a->GetInfo("acl");
  ASSERT_EQ(Import(*a, kServerExport, 10, nullptr, 1, 1), NOERROR);
  std::vector<notes::NoteRow> design;
  a->ListNotes(NOTE_CLASS_ALLNONDATA, INT64_MIN, false, &design);
  EXPECT_TRUE(design.empty());
  EXPECT_EQ(a->GetInfo("acl"), aclBefore);
  EXPECT_EQ(DocumentCount(*a), 2u);
}

TEST_F(NotesTest, ReplaceKeepsIdentityAndUpdateKeepsOtherItems) {
  auto db = NewStore("a.nsf");
  const std::string head = "<database><document form='Memo'><noteinfo unid='00000000000000000000000000000ABC'/>";
  ASSERT_EQ(Import(*db, head + "<item name='A'><text>1</text></item><item name='B'><text>2</text></item>"
                               "<item name='C'><text>3</text></item></document></database>"),
            NOERROR);
  notes::NoteRow before;
  ASSERT_EQ(db->FindUnid("00000000000000000000000000000abc", &before), NOERROR);

  // 10: B is replaced in its place, A and C stay, D is added.
  ASSERT_EQ(Import(*db, head + "<item name='b'><text>two</text></item><item name='D'><text>4</text></item>"
                               "</document></database>", 10),
            NOERROR);
  auto items = ItemsOf(*db, "00000000000000000000000000000ABC");
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].substr(0, 5), "Form|");
  EXPECT_EQ(items[1].substr(0, 2), "A|");
  EXPECT_EQ(items[2].substr(0, 2), "b|");
  EXPECT_NE(items[2].find("two"), std::string::npos);
  EXPECT_EQ(items[3].substr(0, 2), "C|");
  EXPECT_EQ(items[4].substr(0, 2), "D|");

  // 6: exactly the imported items; same note ID, universal ID and creation time.
  ASSERT_EQ(Import(*db, "<database><document><noteinfo unid='00000000000000000000000000000abc'/>"
                        "<item name='Z'><number>9</number></item></document></database>", 6),
            NOERROR);
  items = ItemsOf(*db, "00000000000000000000000000000ABC");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].substr(0, 6), "Z|769|");
  notes::NoteRow after;
  ASSERT_EQ(db->FindUnid("00000000000000000000000000000ABC", &after), NOERROR);
  EXPECT_EQ(after.noteID, before.noteID);
  EXPECT_EQ(after.created, before.created);
  EXPECT_EQ(after.sequence, before.sequence + 2);
  EXPECT_EQ(DocumentCount(*db), 1u);

  // 2 (create) never takes over an existing universal ID.
  notes::ImportResult r;
  ASSERT_EQ(Import(*db, "<database><document><noteinfo unid='00000000000000000000000000000ABC'/></document></database>",
                   2, &r),
            NOERROR);
  EXPECT_EQ(DocumentCount(*db), 2u);
}

TEST_F(NotesTest, PictureDataThatIsNoBase64IsKeptAsItCame) {
  auto db = NewStore("a.nsf");
  std::string lines;
  pvl::win::AppendBase64(std::string(3000, 'z'), notes::kDxlBase64Layout, &lines);
  std::string irregular;  // white space of changing kinds
  for (int i = 0; i < 5000; ++i) irregular += i % 2 ? "QUJD " : "QUJD\t";
  const std::string pieces[] = {
      "<jpeg>@@ not base64 @@</jpeg>",
      "<gif>QUJ=D</gif>",
      "<png>QUJD<b>x</b></png>",
      "<jpeg>" + lines + "@@</jpeg>",            // fails after many lines
      "<jpeg>\n " + lines + "Q\n</jpeg>",        // ends inside a group
      "<gif>" + irregular + "*</gif>",
      "<gif>" + irregular + "<b>x</b></gif>",
  };
  for (const std::string& piece : pieces) {
    std::string dxl = std::string("<database><document><noteinfo unid='000000000000000000000000000000AB'/>"
                                  "<item name='P'><richtext><par><picture width='1px' height='1px'>") +
                      piece + "</picture></par></richtext></item></document></database>";
    notes::ImportResult r;
    ASSERT_EQ(Import(*db, dxl, 6, &r), NOERROR) << r.log;
    std::string out = Export(*db, {*r.imported.begin()});
    EXPECT_NE(out.find(piece), std::string::npos) << piece.substr(0, 100);
  }
}

// A document nested without end is refused where it gets too deep, not
// after its levels have cost many times its size.
TEST_F(NotesTest, AbsurdNestingIsRefusedWhereItGetsTooDeep) {
  auto db = NewStore("a.nsf");
  auto nested = [](size_t levels) {
    std::string dxl = "<database><document><item name='T'><richtext>";
    for (size_t i = 0; i < levels; ++i) dxl += "<table>";
    for (size_t i = 0; i < levels; ++i) dxl += "</table>";
    return dxl + "</richtext></item></document></database>";
  };
  notes::ImportResult r;
  EXPECT_EQ(Import(*db, nested(996), 6, &r), NOERROR) << r.log;  // 1000 levels in all
  EXPECT_EQ(DocumentCount(*db), 1u);
  EXPECT_EQ(Import(*db, nested(1000000), 6, &r), ERR_DXL_IMPORT);  // 7 MB of tables
  EXPECT_NE(r.log.find("line 1, column 7017: elements are nested deeper than 1000 levels"), std::string::npos)
      << r.log;
  EXPECT_EQ(DocumentCount(*db), 1u);
}

TEST_F(NotesTest, ImagePictureBase64IsDecodedIntoTheRichText) {
  auto db = NewStore("a.nsf");
  std::string jpeg = "\xFF\xD8\xFF\xE0 picture bytes \x00\x01\x02\xFF\xD9";
  jpeg.resize(5000, 'x');
  std::string b64;
  pvl::win::AppendBase64(jpeg, notes::kDxlBase64Layout, &b64);
  ASSERT_EQ(Import(*db, "<?xml version='1.0'?>\n<database xmlns='http://www.lotus.com/dxl' version='1.01'>\n"
                        "<databaseinfo replicaid='0000000000000000'/>\n<document>\n"
                        "<noteinfo unid='000000000000000000000000000000AA'/>\n"
                        "<item name='Body'><richtext>\n<pardef id='1'/>\n<par def='1'><picture height='500px' "
                        "width='1000px'><jpeg>\n" + b64 + "</jpeg></picture></par></richtext></item>\n"
                        "</document> \n</database>", 10),
            NOERROR);
  auto items = ItemsOf(*db, "000000000000000000000000000000AA");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_NE(items[0].find(jpeg), std::string::npos);  // the decoded bytes, stored as they are
}

// The records a caller appends for a picture that refers to an image resource.
std::string ImageResourceRecords(uint16_t type, const std::string& name, uint32_t replicaLow, uint32_t replicaHigh) {
  LNCompositeData cd;
  CDBEGINRECORD begin{};
  begin.Header.Signature = SIG_CD_BEGIN;
  begin.Header.Length = static_cast<uint8_t>(ODSLength(ODS_CDBEGINRECORD));
  begin.Signature = SIG_CD_GRAPHIC;
  cd.WriteODS(ODS_CDBEGINRECORD, &begin);
  CDGRAPHIC graphic{};
  graphic.Header.Signature = SIG_CD_GRAPHIC;
  graphic.Header.Length = ODSLength(ODS_CDGRAPHIC);
  graphic.Version = 1;
  cd.WriteODS(ODS_CDGRAPHIC, &graphic);
  CDIMAGEHEADER header{};
  header.Header.Signature = SIG_CD_IMAGEHEADER;
  header.Header.Length = ODSLength(ODS_CDIMAGEHEADER);
  header.ImageType = type;
  header.Width = 640;
  header.Height = 480;
  cd.WriteODS(ODS_CDIMAGEHEADER, &header);
  CDRESOURCE res{};
  res.Header.Signature = SIG_CD_HREF;
  res.Header.Length = static_cast<uint16_t>(ODSLength(ODS_CDRESOURCE) + 8 + name.size());
  res.Type = CDRESOURCE_TYPE_NAMEDELEMENT;
  res.ResourceClass = CDRESOURCE_CLASS_IMAGE;
  res.Length1 = static_cast<uint16_t>(name.size());
  cd.WriteODS(ODS_CDRESOURCE, &res);
  TIMEDATE replica{{replicaLow, replicaHigh}};
  cd.Write(&replica, 8);
  cd.Write(name.data(), static_cast<LNINT>(name.size()));
  CDENDRECORD end{};
  end.Header.Signature = SIG_CD_END;
  end.Header.Length = static_cast<uint8_t>(ODSLength(ODS_CDENDRECORD));
  end.Signature = SIG_CD_GRAPHIC;
  cd.WriteODS(ODS_CDENDRECORD, &end);
  return cd.GetData();
}

TEST_F(NotesTest, ImageResourcePictureKeepsItsBytesAndExportsAsAReference) {
  struct Case {
    uint16_t type;
    std::string name;
    uint32_t lo, hi;
    const char* expected;
  } cases[] = {
      {CDIMAGETYPE_JPEG, "00001A2CPic.jpg", 0, 0, "<picture width='640px' height='480px'><imageref name='00001A2CPic.jpg'/></picture>"},
      {CDIMAGETYPE_GIF, "00001A2CPic.gif", 0x0123ABCD, 0x89EF4567,
       "<imageref name='00001A2CPic.gif' replicaid='89EF45670123ABCD'/>"},
      {CDIMAGETYPE_JPEG, "odd.gif", 0, 0, "imagetype='2'"},
  };
  LNNotesSession session;
  ASSERT_EQ(session.Initialize(), LNNOERROR);
  LNDatabase db;
  ASSERT_EQ(session.CreateDatabase("pics.nsf", "", LNCreateDatabaseOptions(), &db), LNNOERROR);
  for (const auto& c : cases) {
    std::string records = ImageResourceRecords(c.type, c.name, c.lo, c.hi);
    ASSERT_EQ(records.size(), 6u + 24 + 28 + 26 + 8 + c.name.size() + 6);
    LNDocument doc;
    ASSERT_EQ(db.CreateDocument(&doc, "Pic"), LNNOERROR);
    LNRichText rt;
    ASSERT_EQ(doc.CreateItem("Pic", &rt, 4, LNITEMOPTION_APPEND), LNNOERROR);
    LNCompositeData cd;
    cd.Write(records.data(), static_cast<LNINT>(records.size()));
    ASSERT_EQ(rt.Append(cd), LNNOERROR);
    ASSERT_EQ(rt.Append(""), LNNOERROR);
    ASSERT_EQ(doc.Save(), LNNOERROR);
    std::string unid = doc.GetUniversalID().GetText().str();

    std::shared_ptr<Store> store;
    ASSERT_EQ(Store::Open(dataDir_ + "/pics.nsf", &store), NOERROR);
    auto items = ItemsOf(*store, unid);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1], "Pic|1|4|" + records);
    notes::NoteRow row;
    store->FindUnid(unid, &row);
    std::string dxl = Export(*store, {row.noteID});
    EXPECT_NE(dxl.find(c.expected), std::string::npos) << dxl;

    auto other = NewStore("copy-" + c.name + ".nsf");
    ASSERT_EQ(Import(*other, dxl), NOERROR);
    EXPECT_EQ(ItemsOf(*other, unid), items);
  }
}

TEST_F(NotesTest, BadDxlFailsWithItsLineAndChangesNothing) {
  auto db = NewStore("a.nsf");
  ASSERT_EQ(Import(*db, "<database><document><noteinfo unid='000000000000000000000000000000AA'/>"
                        "<item name='A'><text>old</text></item></document></database>"),
            NOERROR);
  auto before = ItemsOf(*db, "000000000000000000000000000000AA");
  struct Case {
    const char* dxl;
    const char* log;
  } cases[] = {
      {"<database>\n<document><noteinfo unid='000000000000000000000000000000AA'/>"
       "<item name='A'><text>new</text></item></document>\n<document><noteinfo unid='000000000000000000000000000000BB'/>\n"
       "<item name='B'><text>x</item></document></database>",
       "line 4"},
      {"<database>\n<document>\n<item name='P'><rawitemdata type='1'>@@@@</rawitemdata></item>"
       "</document></database>",
       "line 3, column 37: invalid Base64"},
      {"<?xml version='1.0'?>\n<!DOCTYPE database [<!ENTITY big 'xxxxxxxxxx'>]>\n<database>&big;</database>",
       "entity declarations"},
      {"<?xml version='1.0'?>\n<!DOCTYPE database [<!ENTITY f SYSTEM 'file:///etc/passwd'>]>\n<database>&f;</database>",
       "entity"},
      {"", "line 1"},
      {"<database><document><noteinfo unid='XYZ'/></document></database>", "universal ID"},
      {"<html><body>not DXL</body></html>", "not a DXL root"},
      {"<database><document><item name='R'><rawitemdata type='x'>AA==</rawitemdata></item></document></database>",
       "no valid type"},
  };
  for (const auto& c : cases) {
    notes::ImportResult r;
    EXPECT_EQ(Import(*db, c.dxl, 6, &r), ERR_DXL_IMPORT) << c.dxl;
    EXPECT_TRUE(r.errorLogged);
    EXPECT_NE(r.log.find(c.log), std::string::npos) << r.log;
    EXPECT_TRUE(r.imported.empty());
    EXPECT_EQ(ItemsOf(*db, "000000000000000000000000000000AA"), before);
    EXPECT_EQ(DocumentCount(*db), 1u);
  }
}

// Whatever bytes an item holds, the exact form carries them back: records
// the markup cannot express, and cut or garbled records, go out as rawitemdata.
TEST_F(NotesTest, AnyStoredBytesSurviveExportAndImport) {
  auto db = NewStore("a.nsf");
  auto copy = NewStore("copy.nsf");
  std::string records;
  notes::RecordWriter w(&records);
  w.Begin("par");
  w.Text(std::string("bad \x01 control and \xFF byte"));
  w.End();
  std::vector<std::string> values = {records, records.substr(0, records.size() - 3), "\x06\xDD", ""};
  std::mt19937 rng(7);
  for (int i = 0; i < 20; ++i) {
    std::string random(rng() % 200, '\0');
    for (auto& c : random) c = static_cast<char>(rng());
    values.push_back(random);
  }
  for (const auto& value : values) {
    for (uint16_t type : {LNITEMTYPE_RICHTEXT, LNITEMTYPE_TEXT, LNITEMTYPE_UNSUPPORTED}) {
      notes::NoteRow row;
      auto item = std::make_shared<notes::ItemData>();
      item->name = "X";
      item->type = type;
      item->value = value;
      ASSERT_EQ(db->SaveNote(&row, {item}), NOERROR);
      for (int option : {0, 1}) {
        std::string dxl = Export(*db, {row.noteID}, option);
        notes::ImportResult r;
        ASSERT_EQ(Import(*copy, dxl, 6, &r), NOERROR) << r.log << dxl;
        auto items = ItemsOf(*copy, row.unid);
        ASSERT_EQ(items.size(), 1u);
        EXPECT_EQ(items[0], "X|" + std::to_string(type) + "|0|" + value);
      }
    }
  }
}

// Damaged DXL either imports or fails cleanly; a failure changes nothing.
TEST_F(NotesTest, DamagedDxlNeverHalfImports) {
  auto db = NewStore("a.nsf");
  std::mt19937 rng(11);
  const std::string original = kServerExport;
  for (int round = 0; round < 150; ++round) {
    std::string dxl = original;
    for (int k = 0; k < 3; ++k) {
      size_t at = rng() % dxl.size();
      switch (rng() % 3) {
        case 0: dxl[at] = static_cast<char>(rng()); break;
        case 1: dxl.erase(at, rng() % 40); break;
        default: dxl.insert(at, dxl.substr(rng() % dxl.size(), rng() % 60)); break;
      }
    }
    size_t before = DocumentCount(*db);
    notes::ImportResult r;
    STATUS st = Import(*db, dxl, 2, &r, 2, 6);
    if (st == NOERROR) {
      EXPECT_FALSE(r.errorLogged);
    } else {
      EXPECT_EQ(st, ERR_DXL_IMPORT);
      EXPECT_EQ(r.log.rfind("DXL import failed at line ", 0), 0u) << r.log;
      EXPECT_EQ(DocumentCount(*db), before);
    }
  }
}

// Reader and writer through the C-style API, as the DXL processor drives them.
struct Source {
  std::string text;
  size_t pos = 0;
  size_t maxPiece = 7;  // small pieces: the parser must join them
};
uint32_t ReadPiece(unsigned char* buffer, uint32_t length, void* action) {
  auto* s = static_cast<Source*>(action);
  size_t n = std::min<size_t>({length, s->maxPiece, s->text.size() - s->pos});
  std::memcpy(buffer, s->text.data() + s->pos, n);
  s->pos += n;
  return static_cast<uint32_t>(n);
}
void WritePiece(const unsigned char* bytes, uint32_t length, void* action) {
  static_cast<std::string*>(action)->append(reinterpret_cast<const char*>(bytes), length);
}

TEST_F(NotesTest, ImporterAndExporterHandlesReportLogsAndImportedNotes) {
  NewStore("api.nsf");
  DBHANDLE hdb = 0;
  ASSERT_EQ(NSFDbOpen("api.nsf", &hdb), NOERROR);
  DXLIMPORTHANDLE imp = 0;
  ASSERT_EQ(DXLCreateImporter(&imp), NOERROR);
  int32_t ten = 10, zero = 0, bad = 4;
  EXPECT_EQ(DXLSetImporterProperty(imp, DXL_IMPORT_DOCUMENTS_OPTION, &ten), NOERROR);
  EXPECT_EQ(DXLSetImporterProperty(imp, DXL_IMPORT_REPLICA_REQUIRED, &zero), NOERROR);
  EXPECT_EQ(DXLSetImporterProperty(imp, DXL_IMPORT_INPUT_VALIDATION, &zero), NOERROR);
  EXPECT_EQ(DXLSetImporterProperty(imp, DXL_IMPORT_DESIGN_OPTION, &bad), ERR_DXL_OPTION_VALUE);
  EXPECT_EQ(DXLSetImporterProperty(imp, 10, &zero), ERR_DXL_PROPERTY);

  Source good{"<database><document form='Memo'><noteinfo unid='000000000000000000000000000000AA'/>"
              "<item name='Body'><richtext><par>x [[PICTURE]] y</par></richtext></item></document>"
              "<document><item name='T'><text>t</text></item></document></database>"};
  ASSERT_EQ(DXLImport(imp, ReadPiece, hdb, &good), NOERROR);
  EXPECT_FALSE(DXLImportWasErrorLogged(imp));
  DHANDLE table = 0;
  ASSERT_EQ(DXLGetImporterProperty(imp, DXL_IMPORT_IMPORTED_NOTE_LIST, &table), NOERROR);
  EXPECT_EQ(IDEntries(table), 2u);
  NOTEID first = 0;
  ASSERT_TRUE(IDScan(table, true, &first));

  Source broken{"<database>\n<document>\n</database>"};
  EXPECT_EQ(DXLImport(imp, ReadPiece, hdb, &broken), ERR_DXL_IMPORT);
  EXPECT_TRUE(DXLImportWasErrorLogged(imp));
  DHANDLE log = 0;
  ASSERT_EQ(DXLGetImporterProperty(imp, DXL_IMPORT_RESULT_LOG, &log), NOERROR);
  std::string logText = static_cast<const char*>(OSLockObject(log));
  OSUnlockObject(log);
  EXPECT_NE(logText.find("line 3"), std::string::npos) << logText;
  EXPECT_EQ(OSMemFree(log), NOERROR);
  EXPECT_EQ(DXLDeleteImporter(imp), NOERROR);

  // One note by ID, readable rich text: the text is there to be replaced.
  DXLEXPORTHANDLE exp = 0;
  ASSERT_EQ(DXLCreateExporter(&exp), NOERROR);
  const char banner[] = "Quenlor DXLProcessor Version 1.2";
  EXPECT_EQ(DXLSetExporterProperty(exp, DXL_EXPORT_BANNER_COMMENTS, banner), NOERROR);
  DHANDLE ids = 0;
  ASSERT_EQ(IDCreateTable(4, &ids), NOERROR);
  ASSERT_EQ(IDInsert(ids, first, nullptr), NOERROR);
  std::string out;
  ASSERT_EQ(DXLExportIDTable(exp, WritePiece, hdb, ids, &out), NOERROR);
  EXPECT_NE(out.find("<!--Quenlor DXLProcessor Version 1.2-->"), std::string::npos);
  EXPECT_NE(out.find("<par>x [[PICTURE]] y</par>"), std::string::npos) << out;
  EXPECT_EQ(out.find("<item name='T'>"), std::string::npos);

  // Exact form and an omitted item.
  int32_t raw = 0;
  EXPECT_EQ(DXLSetExporterProperty(exp, DXL_EXPORT_RICHTEXT_OPTION, &raw), NOERROR);
  DHANDLE list = 0;
  uint16_t size = 0;
  ASSERT_EQ(ListAllocate(0, 0, false, &list, nullptr, &size), NOERROR);
  ASSERT_EQ(ListAddEntry(list, false, &size, 0, "Form", 4), NOERROR);
  EXPECT_EQ(DXLSetExporterProperty(exp, DXL_EXPORT_OMIT_ITEM_NAMES, &list), NOERROR);
  out.clear();
  ASSERT_EQ(DXLExportIDTable(exp, WritePiece, hdb, ids, &out), NOERROR);
  EXPECT_NE(out.find("<rawitemdata type='1'>"), std::string::npos);
  EXPECT_EQ(out.find("<item name='Form'"), std::string::npos);
  EXPECT_EQ(OSMemFree(list), NOERROR);
  EXPECT_EQ(IDDestroyTable(ids), NOERROR);
  EXPECT_EQ(DXLDeleteExporter(exp), NOERROR);
  EXPECT_EQ(NSFDbClose(hdb), NOERROR);
}

}  // namespace
}  // namespace pvl::test
