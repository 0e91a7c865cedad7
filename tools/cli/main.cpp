// tess-cli: the program's noise generation and playback for scripts and terminals.
//
// It runs the same engine on the same folders as the window: the source noises and Data/ in the
// program folder the engine decides (beside the program, or the user's data folder), the cache
// names of the engine, the band-filter library for new files, and the window's defaults (pink,
// All Pass, 0 dB, continuous; burst 3 s on, 5 s off; 10 minutes). It never writes the window's
// settings file. Failures are reported with the engine's and the Play command's own texts on
// stderr, with a non-zero exit. Each command is a file of its own (Cli.h).
#include "tools/cli/Cli.h"

#include "platform/console/ConsoleRenderer.h"

#include <string_view>

namespace {

// The commands; a new one is a file and a line here.
constexpr cli::Command kCommands[] = {
    {"generate", cli::RunGenerate, "[SELECTION]",
     L"選択の帯域ノイズのファイルを作り (キャッシュにあればそれを使い)、そのパスを表示します。\n", cli::kSelectionHelp},
    {"play", cli::RunPlay,
     "[SELECTION] [--mode continuous|burst|timed] [--on S] [--off S] [--minutes M]\n"
     "      [--device NAME] [--output-channel left|right|both]",
     L"選択のファイルを作り (または見つけ)、ウィンドウの再生と同じ予定で再生します。\n"
     L"  --mode M           continuous: Ctrl+C まで; burst: --on と --off 秒 (1..9、既定 3 と 5)\n"
     L"                     を Ctrl+C まで; timed: --minutes 分 (1..360、既定 10)\n"
     L"  --device NAME      `tess-cli devices` が示す出力デバイス。知らない名前は既定のデバイスに\n"
     L"                     なります。指定したデバイスが失われると再生は失敗します\n"
     L"  --output-channel C left か right: そのスピーカーだけに鳴らします。both (既定): ファイルの\n"
     L"                     まま (古い綴り --channel も使えます)\n",
     cli::kSelectionHelp},
    {"list", cli::RunList, "", L"Data フォルダと、そこにあるキャッシュファイルの内容を表示します。\n"},
    {"devices", cli::RunDevices, "[--input]",
     L"出力デバイスを一行に一つ、--device が受け付ける名前で表示します。--input: 入力デバイス\n"
     L"(rt measure と calibrate の --input が受け付ける名前)。\n"},
    {"response", cli::RunResponse, "--third F | --band B [--rate HZ] [--png FILE]",
     L"帯域フィルタの利得を class 1 マスクの折れ点で表示し、--png でマスクと共に PNG に描きます。\n"
     L"  --rate HZ          設計するサンプリング周波数 (既定: ソースノイズの周波数、なければ 48000)\n"
     L"フィルタがマスクを満たさないとき終了コードは 1 です。\n"},
    // Its own table answers `tess-cli rt --help` (Rt.cpp).
    {"rt", cli::RunRt, "analyze|measure ...", nullptr},
    {"level", cli::RunLevel, "[--input IN] [--seconds S] ... | analyze REC.wav ...",
     L"帯域ごとのレベル: level は入力を測り、level analyze は録音から。`tess-cli level --help`。\n"},
    {"rate", cli::RunRate, "airborne|impact [--octaves] [--quantity NAME] F=V ... [--json FILE|-] [--png FILE]",
     L"帯域ごとの値 (例: 100=33.2 125=35.0 ... 3150=56.1) から単一数値評価量を求めます (ISO 717-1 / -2)。\n"
     L"  airborne           空気音遮断: 基準曲線を 1 dB ずつ動かし、不利なずれ (曲線より下の値) の和が\n"
     L"                     32.0 dB (オクターブ 10.0 dB) を超えない最大の位置の 500 Hz の値と C, Ctr\n"
     L"  impact             床衝撃音: 曲線より上の値が不利なずれ。評価量と CI\n"
     L"  --octaves          オクターブ帯域 125..2000 Hz (63 と 4000 は受け付けて評価しません)。既定は\n"
     L"                     1/3 オクターブ帯域 100..3150 Hz (50..5000 Hz があれば拡張範囲の項も)\n"
     L"  --quantity NAME    評価量の名前 (例: DnT, R', L'nT; 既定 R か Ln)\n"
     L"  --png FILE         値、移動した基準曲線、不利なずれを描いた図\n"},
    {"insulation", cli::RunInsulation, "analyze|measure ...",
     L"二室間の遮音 (空気音、床衝撃音): 録音から insulation analyze、測定して insulation measure。`tess-cli insulation --help`。\n"},
    {"calibrate", cli::RunCalibrate, "[--input IN] [--input-channel N] [--reference DB] [--frequency HZ] [--seconds S]",
     L"校正器の音を録音し、その入力のレベルを保存します。以後の測定は dB SPL で表示されます。\n"
     L"  --input IN         入力デバイス (`tess-cli devices --input`、既定: 既定の入力)\n"
     L"  --input-channel N  入力チャンネル: 0 (モノラル、既定) から 64 (古い綴り --channel も使えます)\n"
     L"  --reference DB     校正器のレベル: 60 から 140 dB SPL (既定 94)\n"
     L"  --frequency HZ     校正器の周波数: 1000 (既定) か 250 (ピストンホン)。一定の純音だけを校正器とします\n"
     L"  --seconds S        録音の長さ: 1 から 60 秒 (既定 5)\n"},
};

// After the list of commands: what they share.
constexpr const wchar_t* kNotes =
    L"ファイルはプログラムフォルダの Data/ に、ソースノイズ Pink.wav, White.wav, Other.wav は\n"
    L"プログラムフォルダ自体にあります (tess-noise が既定のものを作ります): 書き込めるならプログラムの\n"
    L"フォルダ、そうでなければ ~/.local/share/tessivandrel/ ($XDG_DATA_HOME/tessivandrel/)。\n"
    L"--json FILE|- と --csv FILE|- は結果をファイルに (完全に書けたときだけ)、- なら標準出力に書きます。\n"
    L"終了コード: 0 完了、1 失敗、2 引数の誤り、130 Ctrl+C (SIGINT) で中止、143 SIGTERM か SIGHUP で中止。\n"
    L"tess-cli --help | --version\n";

} // namespace

int main(int argc, char** argv)
{
    const cli::Args args(argv + 1, static_cast<std::size_t>(argc > 0 ? argc - 1 : 0));
    if (!args.empty() && std::string_view(args[0]) == "--version") {
        std::printf("tess-cli %s\n", TESS_VERSION);
        return cli::kExitOk;
    }
    cli::InstallStopHandlers();
    plat::ConsoleRenderer renderer([] { cli::Status().Clear(); });
    plat::SetRenderer(&renderer);
    struct RendererGuard {
        ~RendererGuard() { plat::SetRenderer(nullptr); }
    } rendererGuard;
    return cli::Dispatch(kCommands, cli::kTool, kNotes, args);
}
