<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja">
<context>
    <name>ErrorReport</name>
    <message>
        <source>OK to Resume?</source>
        <translation>続行しますか?</translation>
    </message>
    <message>
        <source>Not enough memory.</source>
        <translation>メモリが足りません。</translation>
    </message>
</context>
<context>
    <name>MenuCommand</name>
    <message>
        <source>解析設定(&amp;D)...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>analysis settings: conditions, bins, baseline, response criteria, filters</source>
        <translation>解析設定: 条件、ビン、ベースライン、応答の基準、フィルタ</translation>
    </message>
    <message>
        <source>次のトリガーから数え直す(&amp;L)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>analysis window: count again from the next trigger</source>
        <translation>解析ウィンドウ: 次のトリガから数え直す</translation>
    </message>
    <message>
        <source>新しい解析ウィンドウ(&amp;K)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>new analysis window</source>
        <translation>新しい解析ウィンドウ</translation>
    </message>
    <message>
        <source>ウィンドウタイトルの変更(&amp;T)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>全ウィンドウの内容を消去(&amp;A)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>clear every window</source>
        <translation>全ウィンドウをクリア</translation>
    </message>
    <message>
        <source>ウィンドウの内容をクリップボードにコピー(&amp;O)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>copy the picture to the clipboard (SVG and PNG)</source>
        <translation>図をクリップボードにコピー (SVG と PNG)</translation>
    </message>
    <message>
        <source>数値を保存(&amp;N)...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>表示設定(&amp;D)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>display parameters: bin width, histogram bar width, scale, trigger position, trigger event and bit mask, raster width, trials shown, spike colour</source>
        <translation>表示設定: ビン幅、ヒストグラムの棒の幅、スケール、トリガ位置、トリガイベントとビットマスク、ラスター幅、表示する試行数、スパイクの色</translation>
    </message>
    <message>
        <source>チャンネル(&amp;C)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ユニット(&amp;U)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unit 0 (未ソート)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unit 1</source>
        <translation>Unit 1</translation>
    </message>
    <message>
        <source>Unit 2</source>
        <translation>Unit 2</translation>
    </message>
    <message>
        <source>Unit 3</source>
        <translation>Unit 3</translation>
    </message>
    <message>
        <source>Unit 4</source>
        <translation>Unit 4</translation>
    </message>
    <message>
        <source>内容を消去(&amp;L)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>clear this window</source>
        <translation>このウィンドウをクリア</translation>
    </message>
    <message>
        <source>状態</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>解析ウィンドウを開く(&amp;K)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>開く(&amp;N)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>new viewer window</source>
        <translation>新しいビューアウィンドウ</translation>
    </message>
    <message>
        <source>開く(&amp;O)...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>open a data file (.plx)</source>
        <translation>データファイル (.plx) を開く</translation>
    </message>
    <message>
        <source>印刷設定(&amp;S)...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>印刷(&amp;P)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>print the active window&apos;s picture</source>
        <translation>アクティブなウィンドウの図を印刷</translation>
    </message>
    <message>
        <source>終了(&amp;X)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>全て閉じる(&amp;l)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>アイコンを整列(&amp;I)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>重ねて表示(&amp;A)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>cascade the windows</source>
        <translation>ウィンドウを重ねて表示</translation>
    </message>
    <message>
        <source>並べて表示(&amp;T)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>tile the windows side by side</source>
        <translation>ウィンドウを並べて表示</translation>
    </message>
    <message>
        <source>ユニット一覧(&amp;U)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>show or hide the unit overview</source>
        <translation>ユニット一覧の表示・非表示</translation>
    </message>
    <message>
        <source>全ウィンドウの数値を保存(&amp;E)...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>作業状態の保存(&amp;S)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>作業状態の復元(&amp;R)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>retrieve a workspace (.plxws)</source>
        <translation>作業状態 (.plxws) の復元</translation>
    </message>
    <message>
        <source>目次(&amp;T)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>この項目について(&amp;W)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>本プログラムについて(&amp;A)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>作業状態の上書き保存(&amp;O)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>save the workspace again to its file</source>
        <translation>作業状態をそのファイルに上書き保存</translation>
    </message>
    <message>
        <source>NWB に書き出す(&amp;B)...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>画像を保存(&amp;G)...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>目盛りとラベル(&amp;B)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ウィンドウに合わせる(&amp;W)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Message</name>
    <message>
        <source>Unknown data type was encounterd. Plexon&apos;s failure is suspected.</source>
        <translation>不明な種類のデータがありました。Plexon の障害が疑われます。</translation>
    </message>
    <message>
        <source>Error reading workspace file.</source>
        <translation>作業状態ファイルの読み込みエラーです。</translation>
    </message>
    <message>
        <source>The clipboard could not be opened: the picture was not copied.</source>
        <translation>クリップボードを開けませんでした。図はコピーされていません。</translation>
    </message>
    <message>
        <source>ToDec: this is not a valid hexadecimal number</source>
        <translation>ToDec: 16 進数として正しくありません</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>不明なエラー</translation>
    </message>
    <message>
        <source>Unable to write the cache file (is its disk full?). The windows go on with new records, but a window rebuilt from now on shows only the records cached before.</source>
        <translation>キャッシュファイルに書き込めません (ディスクが一杯ではありませんか?)。ウィンドウは新しいレコードで続きますが、これから作り直すウィンドウにはそれまでにキャッシュしたレコードしか表示されません。</translation>
    </message>
    <message>
        <source>No folder takes the cache file (neither the recording&apos;s nor the temporary folder): it is kept in memory instead, which grows with the recording.</source>
        <translation>キャッシュファイルを置けるフォルダがありません (記録のフォルダにも一時フォルダにも)。代わりにメモリに保持し、記録とともに大きくなります。</translation>
    </message>
    <message>
        <source>Error reading the recording (%1). It is read again at each refresh until that works.</source>
        <translation>記録の読み込みエラーです (%1)。読めるまで更新のたびに読み直します。</translation>
    </message>
    <message>
        <source>The recording has a %1.</source>
        <translation>記録に%1があります。</translation>
    </message>
    <message>
        <source>damaged block at byte %1 (a negative count or more waveform words than a rig writes, or past the end of the file): %2 bytes not read</source>
        <translation>破損したブロック (バイト %1、負の個数か装置が書くより多い波形ワード、またはファイルの終わりを越えています。%2 バイトを読んでいません)</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
</context>
<context>
    <name>TAnalysisDialog</name>
    <message>
        <source>解析設定</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>チャンネル(&amp;C)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ユニット(&amp;U)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>必須ストローブ(&amp;Q): この範囲にあるときだけ数える</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>除外ストローブ(&amp;X): この範囲にあれば数えない</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>条件 (最大 8)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>値</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>マスク</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>名前</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>色</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Each condition: trials start at strobes equal to the value in every bit the mask does not ignore (decimal, or hexadecimal after 0x). Double-click a colour to change it.</source>
        <translation>各条件: マスクが無視しないすべてのビットで値と等しいストローブから試行が始まります (10 進数、または 0x の後に 16 進数)。色はダブルクリックで変更します。</translation>
    </message>
    <message>
        <source>追加(&amp;I)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>削除(&amp;R)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>値から作成(&amp;V)...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Lists the strobe values recorded so far with their counts; the values ticked become the conditions.</source>
        <translation>これまでに記録されたストローブ値を回数とともに一覧にします。チェックした値が条件になります。</translation>
    </message>
    <message>
        <source>ビン幅(&amp;B) (ms)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>平滑化 σ(&amp;G) (ms)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>トリガー前(&amp;P) (ms)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>トリガー後(&amp;O) (ms)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ベースライン開始(&amp;S) (ms)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ベースライン終了(&amp;E) (ms)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>応答開始(&amp;M) (ms)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>応答終了(&amp;T) (ms)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>z しきい値(&amp;Z)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>z 連続ビン数(&amp;N)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>有意水準 α(&amp;H)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>最新 N 試行(&amp;L) (0 = 全試行)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ラスター行数(&amp;W)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>固定スケール(&amp;F) (imp/s)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>開始 (ms)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>終了 (ms)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>全解析ウィンドウに適用(&amp;a)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Gives these settings to every analysis window; each window keeps its channel and unit.</source>
        <translation>この設定をすべての解析ウィンドウに適用します。チャンネルとユニットは各ウィンドウのままです。</translation>
    </message>
    <message>
        <source>キャンセル</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Give %1 to %2 conditions.</source>
        <translation>条件は %1 個から %2 個にしてください。</translation>
    </message>
    <message>
        <source>Value is not in the range %1 to %2.</source>
        <translation>値が %1 から %2 の範囲にありません。</translation>
    </message>
    <message>
        <source>Condition %1: the value and the mask are numbers of 32 bits, decimal or 0x-hexadecimal.</source>
        <translation>条件 %1: 値とマスクは 32 ビットの数 (10 進数、または 0x で始まる 16 進数) です。</translation>
    </message>
    <message>
        <source>The value and the mask are numbers of 32 bits, decimal or 0x-hexadecimal.</source>
        <translation>値とマスクは 32 ビットの数 (10 進数、または 0x で始まる 16 進数) です。</translation>
    </message>
    <message>
        <source>%1: %2.</source>
        <translation>%1: %2。</translation>
    </message>
    <message>
        <source>値から作成</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>記録されたストローブ値 (条件にする値を選ぶ、最大 8)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>回数</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TAnalysisWindow</name>
    <message>
        <source>Response of the unit to each condition over every trial so far: the newest trials&apos; raster above, the smoothed rate with its SEM band below, the baseline span shaded, the trigger in red; the table gives each condition&apos;s trials, baseline, peak and latency. The right mouse button opens the window&apos;s menu.</source>
        <translation>これまでの全試行でのユニットの各条件への応答: 上に最新の試行のラスター、下に平滑化した発火率と SEM の帯、ベースラインの範囲は網掛け、トリガは赤。表は各条件の試行数、ベースライン、ピーク、潜時です。右ボタンでウィンドウのメニューが開きます。</translation>
    </message>
    <message>
        <source>条件</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>試行</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ベースライン (imp/s)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ピーク (imp/s @ ms)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>潜時 (ms)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>応答</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>開始–終了</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>必要試行</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>あと約 %1 試行</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>完了した試行はまだありません</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>集計中…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>p（随時）</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>効果なし</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>p（随時）: 何度見ても有効な検定。記録を終えた時の p (Wilcoxon):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ch%1 ユニット %2 の応答</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TCountQueue</name>
    <message>
        <source>集計中… %1% (Esc で中止)</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TDisplayParamDialog</name>
    <message>
        <source>ビン幅(&amp;B) (ms)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ﾋｽﾄｸﾞﾗﾑ・ﾋﾞﾝ(&amp;H)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ｽｹｰﾙ(&amp;S) (imp/s)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>イベント位置(&amp;C)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>トリガーイベント(&amp;E)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ビットマスク(&amp;M)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ラスター幅(&amp;W)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>表示トライアル数(&amp;T)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>赤</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>緑</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>青</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Width of one raster bin in ms (1 to 50); one bin is one pixel column.</source>
        <translation>ラスターの 1 ビンの幅 (ms、1 から 50)。1 ビンが 1 ピクセル列です。</translation>
    </message>
    <message>
        <source>Width of one histogram bar in ms (up to 100); rounded down to a multiple of the bin width.</source>
        <translation>ヒストグラムの棒 1 本の幅 (ms、100 まで)。ビン幅の倍数に切り下げます。</translation>
    </message>
    <message>
        <source>Firing rate in impulses per second drawn at the full histogram height of 100 pixels.</source>
        <translation>ヒストグラムの高さ 100 ピクセルいっぱいに描く発火率 (imp/s)。</translation>
    </message>
    <message>
        <source>Column of the trigger, in raster bins from the left edge.</source>
        <translation>トリガの位置 (左端からのラスタービン数)。</translation>
    </message>
    <message>
        <source>Strobe value that starts a trial: decimal, or hexadecimal after 0x.</source>
        <translation>試行を始めるストローブ値: 10 進数、または 0x の後に 16 進数。</translation>
    </message>
    <message>
        <source>Bits ignored when a strobe value is compared with the trigger event: decimal, or hexadecimal after 0x.</source>
        <translation>ストローブ値をトリガイベントと比べるときに無視するビット: 10 進数、または 0x の後に 16 進数。</translation>
    </message>
    <message>
        <source>Raster bins (pixel columns) of a trial.</source>
        <translation>1 試行のラスタービン数 (ピクセル列)。</translation>
    </message>
    <message>
        <source>Most trials drawn; the histogram averages over the trials drawn.</source>
        <translation>描く試行の最大数。ヒストグラムは描いた試行で平均します。</translation>
    </message>
    <message>
        <source>Red part of the spike colour, 0 to 255.</source>
        <translation>スパイクの色の赤 (0 から 255)。</translation>
    </message>
    <message>
        <source>Green part of the spike colour, 0 to 255.</source>
        <translation>スパイクの色の緑 (0 から 255)。</translation>
    </message>
    <message>
        <source>Blue part of the spike colour, 0 to 255.</source>
        <translation>スパイクの色の青 (0 から 255)。</translation>
    </message>
    <message>
        <source>表示設定</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>色(&amp;L)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>全ユニットに適用(&amp;a)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Gives these settings to every viewer window; each window keeps its own colour.</source>
        <translation>この設定をすべてのビューアウィンドウに適用します。色は各ウィンドウのままです。</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>キャンセル</translation>
    </message>
</context>
<context>
    <name>TFieldDialog</name>
    <message>
        <source>Value is not in the range %1 to %2.</source>
        <translation>値が %1 から %2 の範囲にありません。</translation>
    </message>
</context>
<context>
    <name>TMainWindow</name>
    <message>
        <source>Plexon data file (*.plx)</source>
        <translation>Plexon データファイル (*.plx)</translation>
    </message>
</context>
<context>
    <name>TNumberDialog</name>
    <message>
        <source>O&amp;k</source>
        <translation>OK(&amp;K)</translation>
    </message>
    <message>
        <source>全ウィンドウに適用(&amp;a)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Gives this number to every viewer window.</source>
        <translation>この数をすべてのビューアウィンドウに適用します。</translation>
    </message>
    <message>
        <source>Cance&amp;l</source>
        <translation>キャンセル(&amp;L)</translation>
    </message>
</context>
<context>
    <name>TNwbDialog</name>
    <message>
        <source>NWB に書き出す</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>被験体 ID(&amp;I):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>種(&amp;P):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>性別(&amp;X):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>年齢 (例 P90D)(&amp;A):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>セッション ID(&amp;S):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>セッションの説明(&amp;D):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>実験者 (; で区切る)(&amp;E):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>機関(&amp;N):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>研究室(&amp;L):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>時間帯 (例 +09:00、空欄はこの計算機)(&amp;Z):</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TPictureWindow</name>
    <message>
        <source>画像の大きさ</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>幅 (ピクセル)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>高さ (ピクセル)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>キャンセル</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>画像を保存</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>画像 (*.png *.svg *.pdf)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>画像は png、svg、pdf のどれかで保存します: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>画像を書き込めません: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TPlxApp</name>
    <message>
        <source>&lt;/table&gt;&lt;h4&gt;Analysis window&lt;/h4&gt;&lt;table&gt;</source>
        <translation>&lt;/table&gt;&lt;h4&gt;解析ウィンドウ&lt;/h4&gt;&lt;table&gt;</translation>
    </message>
    <message>
        <source>&lt;/table&gt;&lt;h4&gt;Viewer window (right mouse button for its menu)&lt;/h4&gt;&lt;table&gt;</source>
        <translation>&lt;/table&gt;&lt;h4&gt;ビューアウィンドウ (右ボタンでメニュー)&lt;/h4&gt;&lt;table&gt;</translation>
    </message>
    <message>
        <source>The analysis windows of the workspace file could not be read: %1</source>
        <translation>作業状態ファイルの解析ウィンドウを読めませんでした: %1</translation>
    </message>
    <message>
        <source>Some windows of the workspace file have settings outside what the dialogs allow; they are shown as stored:
%1</source>
        <translation>作業状態ファイルのいくつかのウィンドウに、ダイアログで許す範囲の外の設定があります。保存されたとおりに表示します:
%1</translation>
    </message>
    <message>
        <source>&lt;h3&gt;Rasterscope&lt;/h3&gt;&lt;p&gt;Follows a PLX recording while it is being written. Every 2 seconds the new spikes and strobed events are read, and every window shows the raster of the newest trials, aligned on its trigger event, above the peri-event histogram in impulses per second.&lt;/p&gt;&lt;h4&gt;Main window&lt;/h4&gt;&lt;table&gt;</source>
        <translation>&lt;h3&gt;Rasterscope&lt;/h3&gt;&lt;p&gt;書き込み中の PLX 記録を追います。2 秒ごとに新しいスパイクとストローブイベントを読み、各ウィンドウはトリガイベントに揃えた最新の試行のラスターを、イベント前後ヒストグラム (imp/s) の上に表示します。&lt;/p&gt;&lt;h4&gt;メインウィンドウ&lt;/h4&gt;&lt;table&gt;</translation>
    </message>
    <message>
        <source>&lt;/table&gt;&lt;h4&gt;Unit overview (Ctrl+U)&lt;/h4&gt;&lt;table&gt;&lt;tr&gt;&lt;td&gt;Enter&lt;/td&gt;&lt;td&gt;a viewer window for the current unit, triggered on its best condition (a double-click does the same)&lt;/td&gt;&lt;/tr&gt;&lt;tr&gt;&lt;td&gt;Tab&lt;/td&gt;&lt;td&gt;from the table to the buttons and filters&lt;/td&gt;&lt;/tr&gt;&lt;/table&gt;&lt;p&gt;Every unit with a spike so far, with its rate and its response to the overview&apos;s conditions (its own, or those of an analysis window); a column header sorts, the filters keep the responsive units or some channels, and the selected units open analysis windows side by side.&lt;/p&gt;&lt;table&gt;</source>
        <translation>&lt;/table&gt;&lt;h4&gt;ユニット一覧 (Ctrl+U)&lt;/h4&gt;&lt;table&gt;&lt;tr&gt;&lt;td&gt;Enter&lt;/td&gt;&lt;td&gt;現在のユニットのビューアウィンドウ、最良の条件でトリガ (ダブルクリックでも同じ)&lt;/td&gt;&lt;/tr&gt;&lt;tr&gt;&lt;td&gt;Tab&lt;/td&gt;&lt;td&gt;表からボタンとフィルタへ&lt;/td&gt;&lt;/tr&gt;&lt;/table&gt;&lt;p&gt;これまでにスパイクのあったすべてのユニットを、発火率と一覧の条件 (一覧自身の条件、または解析ウィンドウの条件) への応答とともに示します。列の見出しで並べ替え、フィルタで応答のあるユニットや一部のチャンネルに絞り、選んだユニットの解析ウィンドウを並べて開きます。&lt;/p&gt;&lt;table&gt;</translation>
    </message>
    <message>
        <source>&lt;/table&gt;&lt;p&gt;Channel, unit and display parameters can be applied to every window at once with the dialogs&apos; apply-to-all button. The workspace menu saves and restores the arrangement of the windows with their settings; it holds no data.&lt;/p&gt;&lt;p&gt;A trial is a strobed event (channel 257) whose value equals the trigger event in every bit the bit mask does not ignore.&lt;/p&gt;</source>
        <translation>&lt;/table&gt;&lt;p&gt;チャンネル、ユニット、表示設定は、ダイアログの「全ウィンドウに適用」ボタンですべてのウィンドウに一度に適用できます。作業状態メニューはウィンドウの配置を設定とともに保存・復元します。データは含みません。&lt;/p&gt;&lt;p&gt;試行とは、ビットマスクが無視しないすべてのビットで値がトリガイベントと等しいストローブイベント (チャンネル 257) です。&lt;/p&gt;</translation>
    </message>
    <message>
        <source>The viewer windows. F4 opens a new one; the right mouse button in a window opens its menu.</source>
        <translation>ビューアウィンドウ。F4 で新しいウィンドウを開き、ウィンドウ内の右ボタンでメニューを開きます。</translation>
    </message>
    <message>
        <source>Time of the newest record read from the data file.</source>
        <translation>データファイルから読んだ最新のレコードの時刻。</translation>
    </message>
    <message>
        <source>ファイル(&amp;F)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ウィンドウ(&amp;W)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>作業状態(&amp;S)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ヘルプ(&amp;H)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Plexon data file (*.plx)</source>
        <translation>Plexon データファイル (*.plx)</translation>
    </message>
    <message>
        <source>印刷</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Error</source>
        <translation>エラー</translation>
    </message>
    <message>
        <source>Unable to print.</source>
        <translation>印刷できません。</translation>
    </message>
    <message>
        <source>数値を保存</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>JSON (*.json);;CSV (*.csv)</source>
        <translation>JSON (*.json);;CSV (*.csv)</translation>
    </message>
    <message>
        <source>Disk error</source>
        <translation>ディスクエラー</translation>
    </message>
    <message>
        <source>Unable to write %1.</source>
        <translation>%1 に書き込めません。</translation>
    </message>
    <message>
        <source>全ウィンドウの数値を保存</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>本プログラムについて</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;b&gt;Rasterscope&lt;/b&gt;&lt;br&gt;Plexon MAPシステムで記録した活動電位の&lt;br&gt;ラスター及びヒストグラムのオンライン表示ツール&lt;br&gt;Version %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>目次</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save workspace</source>
        <translation>作業状態の保存</translation>
    </message>
    <message>
        <source>Workspace (*.plxws)</source>
        <translation>作業状態 (*.plxws)</translation>
    </message>
    <message>
        <source>Unable to write workspace file.</source>
        <translation>作業状態ファイルに書き込めません。</translation>
    </message>
    <message>
        <source>Unable to open workspace file: %1 is not a regular file.</source>
        <translation>作業状態ファイルを開けません: %1 は通常のファイルではありません。</translation>
    </message>
    <message>
        <source>Unable to open workspace file.</source>
        <translation>作業状態ファイルを開けません。</translation>
    </message>
    <message>
        <source>Not enough memory to open file.</source>
        <translation>ファイルを開くためのメモリが足りません。</translation>
    </message>
    <message>
        <source>最近使ったファイル(&amp;R)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is no longer there; it is taken off the list.</source>
        <translation>%1 はもうありません。一覧から外します。</translation>
    </message>
    <message>
        <source>%1 を待っています</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>記録が止まっています</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 は PLX の記録ではありません（A/D 周波数が 0 です）</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 は PLX の記録ではありません（マジックナンバーが違います）</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An NWB file is being written: wait until it is, or press Esc.</source>
        <translation>NWB ファイルを書き出しています。終わるまで待つか、Esc を押してください。</translation>
    </message>
    <message>
        <source>No recording is open.</source>
        <translation>記録ファイルが開かれていません。</translation>
    </message>
    <message>
        <source>NWB に書き出す</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>NWB (*.nwb)</source>
        <translation>NWB ファイル (*.nwb)</translation>
    </message>
    <message>
        <source>Unable to write %1: %2</source>
        <translation>%1 に書き込めません: %2</translation>
    </message>
</context>
<context>
    <name>TPlxMDIClient</name>
    <message>
        <source>Catching up: %1% of the file read</source>
        <translation>追いつき中: ファイルの %1% を読みました</translation>
    </message>
    <message>
        <source>Window %1</source>
        <translation>Window %1</translation>
    </message>
</context>
<context>
    <name>TUnitOverviewDock</name>
    <message>
        <source>ユニット一覧</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The conditions and settings of the table: its own, or those of an analysis window.</source>
        <translation>表の条件と設定: 表自身のもの、または解析ウィンドウのもの。</translation>
    </message>
    <message>
        <source>条件の設定元</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>条件...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Edits the table&apos;s own conditions and settings; the table follows them from then on.</source>
        <translation>表自身の条件と設定を編集します。以後、表はそれに従います。</translation>
    </message>
    <message>
        <source>応答ありのみ</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Channels shown: numbers and ranges separated by commas or spaces, e.g. &quot;3&quot; or &quot;1-8,12&quot;; empty shows every channel.</source>
        <translation>表示するチャンネル: カンマか空白で区切った番号と範囲 (例: &quot;3&quot;、&quot;1-8,12&quot;)。空ならすべてのチャンネル。</translation>
    </message>
    <message>
        <source>チャンネル</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Every unit with a spike so far. Double-click or Enter opens a viewer window for the unit; the selected units open analysis windows.</source>
        <translation>これまでにスパイクのあったすべてのユニット。ダブルクリックか Enter でそのユニットのビューアウィンドウを開き、選んだユニットで解析ウィンドウを開きます。</translation>
    </message>
    <message>
        <source>ビューアウィンドウを開く</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>解析ウィンドウを開く</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Opens an analysis window for each selected unit with the table&apos;s settings, then tiles the windows.</source>
        <translation>選んだ各ユニットの解析ウィンドウを表の設定で開き、ウィンドウを並べます。</translation>
    </message>
    <message>
        <source>有意のみ</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>数値を保存(&amp;N)...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>独自の条件</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Only the units with a condition whose response test valid at every look stays significant over the whole table: its live q-value within alpha.</source>
        <translation>何度見ても有効な応答検定が表全体で有意な条件を持つユニットだけ：その随時の q 値が有意水準以内。</translation>
    </message>
</context>
<context>
    <name>TUnitOverviewModel</name>
    <message>
        <source>チャンネル</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ユニット</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>スパイク数</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>平均発火率 (Hz)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>条件</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>試行数</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ベースライン (Hz)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>ピーク (Hz)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>最大 z</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>応答</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>p</source>
        <translation>p</translation>
    </message>
    <message>
        <source>q</source>
        <translation>q</translation>
    </message>
    <message>
        <source>チャンネル %1 ユニット %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1: %2 試行, ベースライン %3 Hz, ピーク %4 Hz, 潜時 %5 ms, 最大 z %6%7</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>, 応答あり</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>, p %1, q %2%3</source>
        <translation>、p %1、q %2%3</translation>
    </message>
    <message>
        <source>, 有意</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>閾値潜時 (ms)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>応答開始 (ms)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>q（随時）</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>, 応答開始 %1 ms, p（随時）%2, q（随時）%3%4</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>, 随時有意</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>TViewerWindow</name>
    <message>
        <source>Raster of the newest trials, aligned on the trigger (red marker), above the peri-event histogram in impulses per second. The right mouse button opens the window&apos;s menu.</source>
        <translation>トリガ (赤い印) に揃えた最新の試行のラスターと、その下のイベント前後ヒストグラム (imp/s)。右ボタンでウィンドウのメニューが開きます。</translation>
    </message>
    <message>
        <source>Status Report</source>
        <translation>状態</translation>
    </message>
    <message>
        <source>Max. %1 trials, %2 trials drawn.</source>
        <translation>最大 %1 試行、%2 試行を表示。</translation>
    </message>
    <message>
        <source>Channel</source>
        <translation>チャンネル</translation>
    </message>
    <message>
        <source>Unit</source>
        <translation>ユニット</translation>
    </message>
    <message>
        <source>ch %1 · ユニット %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>トリガー %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
