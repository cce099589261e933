// Metafile files: enhanced metafiles and Windows metafiles (with or without the 22-byte
// placeable header) read into a metafile picture that plays them onto any device context,
// and written back in either form. The bytes come from documents and the clipboard: every
// record size, count and offset is checked against what the file holds before it is used, a
// file that does not fit is refused whole (false, the metafile unchanged), and no picture is
// larger than the image caps of the codecs.
#ifndef PLATFORM_GFX_METAFILE_FORMAT_H
#define PLATFORM_GFX_METAFILE_FORMAT_H

#include <string>

namespace pw {

class TMetafile;

// An enhanced metafile or a placeable Windows metafile, told apart by their signatures.
bool LoadMetafile(const std::string& bytes, TMetafile& metafile);
// The records of a Windows metafile without placeable header (as RTF carries them), whose
// picture is width x height hundredths of a millimetre.
bool LoadWinMetafileBits(const std::string& bits, int widthHM, int heightHM, TMetafile& metafile);

// The metafile's stream form: an enhanced metafile when its enhanced flag is set, else a
// placeable Windows metafile. False for a metafile that was recorded in this process
// rather than read, which has no file form.
bool SaveMetafile(const TMetafile& metafile, std::string& out);
// The records of the metafile as a Windows metafile without placeable header (an enhanced
// metafile is converted); false when there is nothing to write.
bool WinMetafileBits(const TMetafile& metafile, std::string& out);

// True when the metafile holds no line, shape, curve or text record: only pictures and
// state. A recorded metafile answers false.
bool IsRasterOnlyMetafile(const TMetafile& metafile);

}  // namespace pw

#endif  // PLATFORM_GFX_METAFILE_FORMAT_H
