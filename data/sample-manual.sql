-- The sample manual that comes with the program: the book Pagewell with the customers
-- screen (chapter Form1, one page per control) and the book Guide about the manual itself.
-- Parents are inserted before their children, which find the parent's _ID by its codes.

CREATE TABLE Contents (_ID INTEGER GENERATED ALWAYS AS IDENTITY, _Book VARCHAR(64), _Chapter VARCHAR(64), _Page VARCHAR(64), _Title VARCHAR(100), _Link INTEGER, _Sort INTEGER, _Developer BOOLEAN, CONSTRAINT _ID PRIMARY KEY (_ID));
CREATE INDEX _Link ON Contents (_Link);
CREATE TABLE Documents (_fkContents INTEGER NOT NULL, _fkUser VARCHAR(64) NOT NULL, _Document CLOB, CONSTRAINT _Version PRIMARY KEY (_fkContents, _fkUser));
CREATE TEXT INDEX _Words ON Documents (_Document);

INSERT INTO Contents (_Book, _Chapter, _Page, _Title, _Link, _Sort, _Developer) VALUES ('Pagewell', '', '', 'Pagewell', 0, 1, TRUE);
INSERT INTO Contents (_Book, _Chapter, _Page, _Title, _Link, _Sort, _Developer) SELECT 'Pagewell', 'Form1', '', 'Customers screen', _ID, 1, TRUE FROM Contents WHERE _Book = 'Pagewell' AND _Chapter = '' AND _Page = '';
INSERT INTO Contents (_Book, _Chapter, _Page, _Title, _Link, _Sort, _Developer) SELECT 'Pagewell', 'Form1', 'CustomerGrid', 'Customer list', _ID, 1, TRUE FROM Contents WHERE _Book = 'Pagewell' AND _Chapter = 'Form1' AND _Page = '';
INSERT INTO Contents (_Book, _Chapter, _Page, _Title, _Link, _Sort, _Developer) SELECT 'Pagewell', 'Form1', 'NameEdit', 'Customer name', _ID, 2, TRUE FROM Contents WHERE _Book = 'Pagewell' AND _Chapter = 'Form1' AND _Page = '';
INSERT INTO Contents (_Book, _Chapter, _Page, _Title, _Link, _Sort, _Developer) SELECT 'Pagewell', 'Form1', 'CityEdit', 'City', _ID, 3, TRUE FROM Contents WHERE _Book = 'Pagewell' AND _Chapter = 'Form1' AND _Page = '';
INSERT INTO Contents (_Book, _Chapter, _Page, _Title, _Link, _Sort, _Developer) SELECT 'Pagewell', 'Form1', 'NextCallEdit', 'Next call', _ID, 4, TRUE FROM Contents WHERE _Book = 'Pagewell' AND _Chapter = 'Form1' AND _Page = '';
INSERT INTO Contents (_Book, _Chapter, _Page, _Title, _Link, _Sort, _Developer) SELECT 'Pagewell', 'Form1', 'ActiveCheck', 'Active customer', _ID, 5, TRUE FROM Contents WHERE _Book = 'Pagewell' AND _Chapter = 'Form1' AND _Page = '';
INSERT INTO Contents (_Book, _Chapter, _Page, _Title, _Link, _Sort, _Developer) SELECT 'Pagewell', 'Form1', 'NotesMemo', 'Notes', _ID, 6, TRUE FROM Contents WHERE _Book = 'Pagewell' AND _Chapter = 'Form1' AND _Page = '';
INSERT INTO Contents (_Book, _Chapter, _Page, _Title, _Link, _Sort, _Developer) SELECT 'Pagewell', 'Form1', 'NewButton', 'New customer', _ID, 7, TRUE FROM Contents WHERE _Book = 'Pagewell' AND _Chapter = 'Form1' AND _Page = '';
INSERT INTO Contents (_Book, _Chapter, _Page, _Title, _Link, _Sort, _Developer) SELECT 'Pagewell', 'Form1', 'SaveButton', 'Save', _ID, 8, TRUE FROM Contents WHERE _Book = 'Pagewell' AND _Chapter = 'Form1' AND _Page = '';
INSERT INTO Contents (_Book, _Chapter, _Page, _Title, _Link, _Sort, _Developer) SELECT 'Pagewell', 'Form1', 'DeleteButton', 'Delete customer', _ID, 9, TRUE FROM Contents WHERE _Book = 'Pagewell' AND _Chapter = 'Form1' AND _Page = '';
INSERT INTO Contents (_Book, _Chapter, _Page, _Title, _Link, _Sort, _Developer) VALUES ('Guide', '', '', 'Using the manual', 0, 2, FALSE);
INSERT INTO Contents (_Book, _Chapter, _Page, _Title, _Link, _Sort, _Developer) SELECT 'Guide', 'Basics', '', 'Basics', _ID, 1, FALSE FROM Contents WHERE _Book = 'Guide' AND _Chapter = '' AND _Page = '';
INSERT INTO Contents (_Book, _Chapter, _Page, _Title, _Link, _Sort, _Developer) SELECT 'Guide', 'Basics', 'Versions', 'Versions of a page', _ID, 1, FALSE FROM Contents WHERE _Book = 'Guide' AND _Chapter = 'Basics' AND _Page = '';

INSERT INTO Documents (_fkContents, _fkUser, _Document) SELECT _ID, '!', '<!Scrivlo_Format V=610/>
<cs nr=1 qzsty=[[CharFontSize:1400;CharStyleMask:1;CharStyleON:1;]]/><cs nr=2/><cs nr=3 qzsty=[[CharStyleMask:1;CharStyleON:1;]]/>
<p cs=1><c nr=1/>Pagewell</p>
<p><c nr=2/>Pagewell&#39;s customers screen is a sample: it gives the manual something to describe, and its list, boxes and buttons keep nothing.</p>
<p><c nr=2/>Press <c nr=3/>F1<c nr=2/> over any part of a screen to read about it here.</p>
' FROM Contents WHERE _Book = 'Pagewell' AND _Chapter = '' AND _Page = '';
INSERT INTO Documents (_fkContents, _fkUser, _Document) SELECT _ID, '!', '<!Scrivlo_Format V=610/>
<cs nr=1 qzsty=[[CharFontSize:1400;CharStyleMask:1;CharStyleON:1;]]/><cs nr=2/><cs nr=3 qzsty=[[CharStyleMask:1;CharStyleON:1;]]/>
<p cs=1><c nr=1/>Customers screen</p>
<p><c nr=2/>The customers screen lists sample customers on the left, with boxes for a customer&#39;s details on the right.</p>
<p><c nr=2/>The buttons along the top stand for adding, saving and deleting a customer; on this sample screen they do nothing.</p>
' FROM Contents WHERE _Book = 'Pagewell' AND _Chapter = 'Form1' AND _Page = '';
INSERT INTO Documents (_fkContents, _fkUser, _Document) SELECT _ID, '!', '<!Scrivlo_Format V=610/>
<GlobalPageFormat qzcss="landscape:0;paperw:12240;paperh:15840;margr:1880;margl:1880;margt:1440;margb:1440;marg_header:720;marg_footer:720;deftabstop:720;marginmirror:0;"/><StandardFont qzcss="CharFont:&#39;Arial&#39;;CharFontSize:1100;"/>
<numberstyles></numberstyles>
<stylesheet></stylesheet><cs nr=1 qzsty=[[CharFontSize:1400;CharStyleMask:1;CharStyleON:1;]]/><p cs=1><c nr=1/>Customer list</p>
<p><cs nr=2/><c nr=2/>The list shows one customer a row. A click selects a row; on this sample screen the <cs nr=3 qzsty=[[CharStyleMask:1;CharStyleON:1;]]/><c nr=3/>detail panel<c nr=2/> on the right does not follow it, and nothing is saved. The <cs nr=4 qzsty=[[CharStyleMask:2;CharStyleON:2;]]/><c nr=4/>Code<c nr=2/> column holds the customer&#39;s number.</p>
<table><tr mode=8><th mode=8><c nr=2/>Column</th>
<td><c nr=2/>Holds</td>
</tr>
<tr><td><c nr=2/>Code</td>
<td><c nr=2/>The customer&#39;s number, such as C001</td>
</tr>
<tr><td><c nr=2/>Name</td>
<td><c nr=2/>The name on the customer&#39;s letters</td>
</tr>
<tr><td><c nr=2/>City</td>
<td><c nr=2/>Where the customer is based</td>
</tr>
</table>
<p><c nr=2/>Pages can hold pictures, like this one:<txtobj qzsty=[[Type:12;Width:0;Height:0;Wrap:0;Object:1;]] ch=1 data="qzvcl-binary" type="TQZOImage">
<!--EQ4KAFRRWk9JbWFnZQBUUEYwCVRRWk9JbWFnZQAAAFBORwCJUE5HDQoaCgAAAA1JSERSAAAAGAAAABgIAgAAAG8Vqq8AAAAuSURBVHjaY9CIWoCGPpywQUPE
qGEYNYiOBpGnDVPNqEH0NGg0ZY/mtVGD6GIQAC2WeO51YVPvAAAAAElFTkSuQmCC-->
</txtobj></p>
' FROM Contents WHERE _Book = 'Pagewell' AND _Chapter = 'Form1' AND _Page = 'CustomerGrid';
INSERT INTO Documents (_fkContents, _fkUser, _Document) SELECT _ID, '!', '<!Scrivlo_Format V=610/>
<cs nr=1 qzsty=[[CharFontSize:1400;CharStyleMask:1;CharStyleON:1;]]/><cs nr=2/><cs nr=3 qzsty=[[CharStyleMask:1;CharStyleON:1;]]/>
<p cs=1><c nr=1/>Customer name</p>
<p><c nr=2/>The name the customer goes by on letters and invoices.</p>
<p><c nr=2/>On this sample screen <c nr=3/>nothing<c nr=2/> is checked or saved: the box only shows where this page belongs.</p>
' FROM Contents WHERE _Book = 'Pagewell' AND _Chapter = 'Form1' AND _Page = 'NameEdit';
INSERT INTO Documents (_fkContents, _fkUser, _Document) SELECT _ID, '!', '<!Scrivlo_Format V=610/>
<cs nr=1 qzsty=[[CharFontSize:1400;CharStyleMask:1;CharStyleON:1;]]/><cs nr=2/><cs nr=3 qzsty=[[CharStyleMask:1;CharStyleON:1;]]/>
<p cs=1><c nr=1/>City</p>
<p><c nr=2/>The town or city where the customer is based.</p>
' FROM Contents WHERE _Book = 'Pagewell' AND _Chapter = 'Form1' AND _Page = 'CityEdit';
INSERT INTO Documents (_fkContents, _fkUser, _Document) SELECT _ID, '!', '<!Scrivlo_Format V=610/>
<cs nr=1 qzsty=[[CharFontSize:1400;CharStyleMask:1;CharStyleON:1;]]/><cs nr=2/><cs nr=3 qzsty=[[CharStyleMask:1;CharStyleON:1;]]/>
<p cs=1><c nr=1/>Next call</p>
<p><c nr=2/>The day of the next planned call.</p>
<p><c nr=2/>Type a date, or <c nr=3/>+3w<c nr=2/> for three weeks on from the date in the box; <c nr=3/>0<c nr=2/> is today.</p>
' FROM Contents WHERE _Book = 'Pagewell' AND _Chapter = 'Form1' AND _Page = 'NextCallEdit';
INSERT INTO Documents (_fkContents, _fkUser, _Document) SELECT _ID, '!', '<!Scrivlo_Format V=610/>
<cs nr=1 qzsty=[[CharFontSize:1400;CharStyleMask:1;CharStyleON:1;]]/><cs nr=2/><cs nr=3 qzsty=[[CharStyleMask:1;CharStyleON:1;]]/>
<p cs=1><c nr=1/>Active customer</p>
<p><c nr=2/>Clear the tick for a customer you no longer call; the customer stays in the list.</p>
' FROM Contents WHERE _Book = 'Pagewell' AND _Chapter = 'Form1' AND _Page = 'ActiveCheck';
INSERT INTO Documents (_fkContents, _fkUser, _Document) SELECT _ID, '!', '<!Scrivlo_Format V=610/>
<cs nr=1 qzsty=[[CharFontSize:1400;CharStyleMask:1;CharStyleON:1;]]/><cs nr=2/><cs nr=3 qzsty=[[CharStyleMask:1;CharStyleON:1;]]/>
<p cs=1><c nr=1/>Notes</p>
<p><c nr=2/>Free notes about the customer. On this sample screen they are not saved.</p>
' FROM Contents WHERE _Book = 'Pagewell' AND _Chapter = 'Form1' AND _Page = 'NotesMemo';
INSERT INTO Documents (_fkContents, _fkUser, _Document) SELECT _ID, '!', '<!Scrivlo_Format V=610/>
<cs nr=1 qzsty=[[CharFontSize:1400;CharStyleMask:1;CharStyleON:1;]]/><cs nr=2/><cs nr=3 qzsty=[[CharStyleMask:1;CharStyleON:1;]]/>
<p cs=1><c nr=1/>New customer</p>
<p><c nr=2/>Meant to start a new, empty customer in the detail panel; on this sample screen it does nothing.</p>
' FROM Contents WHERE _Book = 'Pagewell' AND _Chapter = 'Form1' AND _Page = 'NewButton';
INSERT INTO Documents (_fkContents, _fkUser, _Document) SELECT _ID, '!', '<!Scrivlo_Format V=610/>
<cs nr=1 qzsty=[[CharFontSize:1400;CharStyleMask:1;CharStyleON:1;]]/><cs nr=2/><cs nr=3 qzsty=[[CharStyleMask:1;CharStyleON:1;]]/>
<p cs=1><c nr=1/>Save</p>
<p><c nr=2/>Meant to save the customer shown in the detail panel.</p>
<p><c nr=2/>On this sample screen nothing is saved: the button does nothing.</p>
' FROM Contents WHERE _Book = 'Pagewell' AND _Chapter = 'Form1' AND _Page = 'SaveButton';
INSERT INTO Documents (_fkContents, _fkUser, _Document) SELECT _ID, '!', '<!Scrivlo_Format V=610/>
<cs nr=1 qzsty=[[CharFontSize:1400;CharStyleMask:1;CharStyleON:1;]]/><cs nr=2/><cs nr=3 qzsty=[[CharStyleMask:1;CharStyleON:1;]]/>
<p cs=1><c nr=1/>Delete customer</p>
<p><c nr=2/>Meant to delete the customer shown in the detail panel; on this sample screen it does nothing.</p>
' FROM Contents WHERE _Book = 'Pagewell' AND _Chapter = 'Form1' AND _Page = 'DeleteButton';
INSERT INTO Documents (_fkContents, _fkUser, _Document) SELECT _ID, '!', '<!Scrivlo_Format V=610/>
<cs nr=1 qzsty=[[CharFontSize:1400;CharStyleMask:1;CharStyleON:1;]]/><cs nr=2/><cs nr=3 qzsty=[[CharStyleMask:1;CharStyleON:1;]]/>
<p cs=1><c nr=1/>Using the manual</p>
<p><c nr=2/>This book explains how to read and change the manual itself.</p>
' FROM Contents WHERE _Book = 'Guide' AND _Chapter = '' AND _Page = '';
INSERT INTO Documents (_fkContents, _fkUser, _Document) SELECT _ID, '!', '<!Scrivlo_Format V=610/>
<cs nr=1 qzsty=[[CharFontSize:1400;CharStyleMask:1;CharStyleON:1;]]/><cs nr=2/><cs nr=3 qzsty=[[CharStyleMask:1;CharStyleON:1;]]/>
<p cs=1><c nr=1/>Basics</p>
<p><c nr=2/>Every entry of the manual is a book, a chapter or a page.</p>
' FROM Contents WHERE _Book = 'Guide' AND _Chapter = 'Basics' AND _Page = '';
INSERT INTO Documents (_fkContents, _fkUser, _Document) SELECT _ID, '!', '<!Scrivlo_Format V=610/>
<cs nr=1 qzsty=[[CharFontSize:1400;CharStyleMask:1;CharStyleON:1;]]/><cs nr=2/><cs nr=3 qzsty=[[CharStyleMask:1;CharStyleON:1;]]/>
<p cs=1><c nr=1/>Versions of a page</p>
<p><c nr=2/>A page can have three versions: the <c nr=3/>Developer<c nr=2/> version that comes with the program, the <c nr=3/>Company<c nr=2/> version your company writes, and your own <c nr=3/>Personal<c nr=2/> version.</p>
<p><c nr=2/>The buttons above the page switch between them.</p>
' FROM Contents WHERE _Book = 'Guide' AND _Chapter = 'Basics' AND _Page = 'Versions';
INSERT INTO Documents (_fkContents, _fkUser, _Document) SELECT _ID, '&', '<!Scrivlo_Format V=610/>
<cs nr=1 qzsty=[[CharFontSize:1400;CharStyleMask:1;CharStyleON:1;]]/><cs nr=2/><cs nr=3 qzsty=[[CharStyleMask:1;CharStyleON:1;]]/>
<p cs=1><c nr=1/>Save</p>
<p><c nr=2/>Meant to save the customer shown in the detail panel.</p>
<p><c nr=2/>Our rule: ring the customer back the same day after every change you <c nr=3/>Save<c nr=2/>.</p>
' FROM Contents WHERE _Book = 'Pagewell' AND _Chapter = 'Form1' AND _Page = 'SaveButton';
