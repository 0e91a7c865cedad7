// tess-cli rt: the reverberation commands, named by their second word. A new one is a file of its
// own and a line in the table below.
#include "tools/cli/Cli.h"


namespace cli {
namespace {

constexpr Command kRtCommands[] = {
    {"analyze", RunRtAnalyze,
     "REC.wav [REC2.wav ...] [--octaves A-B | --thirds A-B] [--offs S,S,...]\n"
     "      [--channel N] [--json FILE|-] [--csv FILE|-] [--png FILE] [--calibration DB[@REF]]",
     L"録音 (測定点ごとに一つ) から帯域ごとの残響時間を求めます。測定の録音 (octave-1k.wav など) はその帯域だけに使います。\n"
     L"  --octaves A-B      オクターブ帯域 63 から 8k のうち; --thirds A-B: 1/3 オクターブ帯域 50 から 10k のうち\n"
     L"  --offs S,S,...     録音が一つのとき、ノイズを止めた時刻 (秒)。なければ録音の .offs.txt か、レベルから探します\n"
     L"  --channel N        録音ファイルのチャンネル: 1 から (既定 1)\n"
     L"  --json FILE|-      結果を JSON で FILE に、- なら標準出力に (最後の引数の --json だけでも標準出力)\n"
     L"  --csv FILE|-       同じく CSV で\n"
     L"  --png FILE         減衰の図 (二つ目からの測定点は FILE-2.png ...)\n"
     L"  --calibration DB[@REF]  REF dB SPL (既定 94) の校正器が DB dBFS だった: レベルは dB SPL に\n"},
    {"measure", RunRtMeasure,
     "[--band F | --third F | --octaves A-B | --thirds A-B] [--level DB]\n"
     "      [--decays N] [--on S --off S] [--device OUT] [--output-channel left|right|both]\n"
     "      [--input IN] [--input-channel N] [--source-position N] [--out DIR] [--json FILE|-] [--csv FILE|-]\n"
     "      [--png FILE]",
     L"プログラムの帯域ノイズを出力デバイスで鳴らし、入力デバイスで録音して残響時間を測ります。\n"
     L"  --band F, --third F, --octaves A-B, --thirds A-B  測る帯域 (既定: オクターブ 125-4k)\n"
     L"  --level DB         ノイズのレベル: 0, -2, ... -60\n"
     L"  --decays N         帯域ごとの減衰の数: 1 から 100\n"
     L"  --on S --off S     ON と OFF の長さ: 0.5 から 60 秒 (両方とも指定)\n"
     L"  --device OUT       出力デバイス; --output-channel left|right|both: 鳴らすスピーカー\n"
     L"  --input IN         入力デバイス; --input-channel N: 0 (モノラル) から 64 (古い綴り --channel)\n"
     L"  --source-position N  スピーカーの位置の番号 1 から 99 (既定 1): results.json に残り、等級が数えます\n"
     L"  --out DIR          録音と結果のフォルダ (既定 rt-日付-時刻)\n"
     L"  --json FILE|-, --csv FILE|-  結果をファイルに、- なら標準出力に; --png FILE: 減衰の図\n"},
    {"report", RunRtReport, "RESULTS.json --pdf FILE|-",
     L"測定結果 (rt measure の results.json、rt analyze --json の出力、測定ウィンドウの保存) の報告書を PDF にします:\n"
     L"設定 (日時、デバイス、校正、レベル、ON/OFF、測定点)、帯域ごとの表と等級、周波数ごとの残響時間、\n"
     L"フラグの意味、測定点ごとの減衰と直線。言語は画面の言語です。\n"
     L"  --pdf FILE|-       PDF の書き込み先; - なら標準出力に (入力と同じファイルは受け付けません)\n"},
};

} // namespace

int RunRt(Args args)
{
    return Dispatch(kRtCommands, "tess-cli rt", nullptr, args);
}

} // namespace cli
