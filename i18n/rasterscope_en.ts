<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>ErrorReport</name>
    <message>
        <source>OK to Resume?</source>
        <translation>OK to Resume?</translation>
    </message>
    <message>
        <source>Not enough memory.</source>
        <translation>Not enough memory.</translation>
    </message>
</context>
<context>
    <name>MenuCommand</name>
    <message>
        <source>表示設定(&amp;D)</source>
        <translation>&amp;Display parameters</translation>
    </message>
    <message>
        <source>display parameters: bin width, histogram bar width, scale, trigger position, trigger event and bit mask, raster width, trials shown, spike colour</source>
        <translation>display parameters: bin width, histogram bar width, scale, trigger position, trigger event and bit mask, raster width, trials shown, spike colour</translation>
    </message>
    <message>
        <source>チャンネル(&amp;C)</source>
        <translation>&amp;Channel</translation>
    </message>
    <message>
        <source>ユニット(&amp;U)</source>
        <translation>&amp;Unit</translation>
    </message>
    <message>
        <source>ウィンドウタイトルの変更(&amp;T)</source>
        <translation>Window &amp;title</translation>
    </message>
    <message>
        <source>Unit 0 (未ソート)</source>
        <translation>Unit 0 (unsorted)</translation>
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
        <translation>C&amp;lear</translation>
    </message>
    <message>
        <source>clear this window</source>
        <translation>clear this window</translation>
    </message>
    <message>
        <source>全ウィンドウの内容を消去(&amp;A)</source>
        <translation>Clear &amp;all windows</translation>
    </message>
    <message>
        <source>clear every window</source>
        <translation>clear every window</translation>
    </message>
    <message>
        <source>ウィンドウの内容をクリップボードにコピー(&amp;O)</source>
        <translation>C&amp;opy picture</translation>
    </message>
    <message>
        <source>copy the picture to the clipboard (SVG and PNG)</source>
        <translation>copy the picture to the clipboard (SVG and PNG)</translation>
    </message>
    <message>
        <source>状態</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>開く(&amp;O)...</source>
        <translation>&amp;Open...</translation>
    </message>
    <message>
        <source>open a data file (.plx)</source>
        <translation>open a data file (.plx)</translation>
    </message>
    <message>
        <source>印刷設定(&amp;S)...</source>
        <translation>Print &amp;setup...</translation>
    </message>
    <message>
        <source>印刷(&amp;P)</source>
        <translation>&amp;Print</translation>
    </message>
    <message>
        <source>print the active window&apos;s picture</source>
        <translation>print the active window&apos;s picture</translation>
    </message>
    <message>
        <source>終了(&amp;X)</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <source>開く(&amp;N)</source>
        <translation>&amp;New</translation>
    </message>
    <message>
        <source>new viewer window</source>
        <translation>new viewer window</translation>
    </message>
    <message>
        <source>全て閉じる(&amp;l)</source>
        <translation>C&amp;lose all</translation>
    </message>
    <message>
        <source>アイコンを整列(&amp;I)</source>
        <translation>Arrange &amp;icons</translation>
    </message>
    <message>
        <source>重ねて表示(&amp;A)</source>
        <translation>C&amp;ascade</translation>
    </message>
    <message>
        <source>cascade the windows</source>
        <translation>cascade the windows</translation>
    </message>
    <message>
        <source>並べて表示(&amp;T)</source>
        <translation>&amp;Tile</translation>
    </message>
    <message>
        <source>tile the windows side by side</source>
        <translation>tile the windows side by side</translation>
    </message>
    <message>
        <source>作業状態の保存(&amp;S)</source>
        <translation>&amp;Save workspace</translation>
    </message>
    <message>
        <source>作業状態の復元(&amp;R)</source>
        <translation>&amp;Retrieve workspace</translation>
    </message>
    <message>
        <source>retrieve a workspace (.plxws)</source>
        <translation>retrieve a workspace (.plxws)</translation>
    </message>
    <message>
        <source>目次(&amp;T)</source>
        <translation>&amp;Contents</translation>
    </message>
    <message>
        <source>この項目について(&amp;W)</source>
        <translation>&amp;What&apos;s this?</translation>
    </message>
    <message>
        <source>本プログラムについて(&amp;A)</source>
        <translation>&amp;About Rasterscope</translation>
    </message>
    <message>
        <source>解析設定(&amp;D)...</source>
        <translation>Analysis &amp;settings...</translation>
    </message>
    <message>
        <source>analysis settings: conditions, bins, baseline, response criteria, filters</source>
        <translation>analysis settings: conditions, bins, baseline, response criteria, filters</translation>
    </message>
    <message>
        <source>次のトリガーから数え直す(&amp;L)</source>
        <translation>Count again from the next trigger (&amp;L)</translation>
    </message>
    <message>
        <source>analysis window: count again from the next trigger</source>
        <translation>analysis window: count again from the next trigger</translation>
    </message>
    <message>
        <source>数値を保存(&amp;N)...</source>
        <translation>Save the &amp;numbers...</translation>
    </message>
    <message>
        <source>解析ウィンドウを開く(&amp;K)</source>
        <translation>Open an analysis window (&amp;K)</translation>
    </message>
    <message>
        <source>新しい解析ウィンドウ(&amp;K)</source>
        <translation>New analysis window (&amp;K)</translation>
    </message>
    <message>
        <source>new analysis window</source>
        <translation>new analysis window</translation>
    </message>
    <message>
        <source>全ウィンドウの数値を保存(&amp;E)...</source>
        <translation>Save every window&apos;s numb&amp;ers...</translation>
    </message>
    <message>
        <source>ユニット一覧(&amp;U)</source>
        <translation>&amp;Unit overview</translation>
    </message>
    <message>
        <source>show or hide the unit overview</source>
        <translation>show or hide the unit overview</translation>
    </message>
    <message>
        <source>作業状態の上書き保存(&amp;O)</source>
        <translation>Save workspace &amp;again</translation>
    </message>
    <message>
        <source>save the workspace again to its file</source>
        <translation>save the workspace again to its file</translation>
    </message>
    <message>
        <source>NWB に書き出す(&amp;B)...</source>
        <translation>Export to NW&amp;B...</translation>
    </message>
    <message>
        <source>画像を保存(&amp;G)...</source>
        <translation>Save &amp;picture...</translation>
    </message>
    <message>
        <source>目盛りとラベル(&amp;B)</source>
        <translation>Axes and la&amp;bels</translation>
    </message>
    <message>
        <source>ウィンドウに合わせる(&amp;W)</source>
        <translation>Fit to &amp;window</translation>
    </message>
</context>
<context>
    <name>Message</name>
    <message>
        <source>Unknown data type was encounterd. Plexon&apos;s failure is suspected.</source>
        <translation>Unknown data type was encounterd. Plexon&apos;s failure is suspected.</translation>
    </message>
    <message>
        <source>Error reading workspace file.</source>
        <translation>Error reading workspace file.</translation>
    </message>
    <message>
        <source>The clipboard could not be opened: the picture was not copied.</source>
        <translation>The clipboard could not be opened: the picture was not copied.</translation>
    </message>
    <message>
        <source>ToDec: this is not a valid hexadecimal number</source>
        <translation>ToDec: this is not a valid hexadecimal number</translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation>Unknown error</translation>
    </message>
    <message>
        <source>Unable to write the cache file (is its disk full?). The windows go on with new records, but a window rebuilt from now on shows only the records cached before.</source>
        <translation>Unable to write the cache file (is its disk full?). The windows go on with new records, but a window rebuilt from now on shows only the records cached before.</translation>
    </message>
    <message>
        <source>No folder takes the cache file (neither the recording&apos;s nor the temporary folder): it is kept in memory instead, which grows with the recording.</source>
        <translation>No folder takes the cache file (neither the recording&apos;s nor the temporary folder): it is kept in memory instead, which grows with the recording.</translation>
    </message>
    <message>
        <source>Error reading the recording (%1). It is read again at each refresh until that works.</source>
        <translation>Error reading the recording (%1). It is read again at each refresh until that works.</translation>
    </message>
    <message>
        <source>The recording has a %1.</source>
        <translation>The recording has a %1.</translation>
    </message>
    <message>
        <source>damaged block at byte %1 (a negative count or more waveform words than a rig writes, or past the end of the file): %2 bytes not read</source>
        <translation>damaged block at byte %1 (a negative count or more waveform words than a rig writes, or past the end of the file): %2 bytes not read</translation>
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
        <translation>Analysis settings</translation>
    </message>
    <message>
        <source>チャンネル(&amp;C)</source>
        <translation>&amp;Channel</translation>
    </message>
    <message>
        <source>ユニット(&amp;U)</source>
        <translation>&amp;Unit</translation>
    </message>
    <message>
        <source>条件 (最大 8)</source>
        <translation>Conditions (at most 8)</translation>
    </message>
    <message>
        <source>値</source>
        <translation>Value</translation>
    </message>
    <message>
        <source>マスク</source>
        <translation>Mask</translation>
    </message>
    <message>
        <source>名前</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>色</source>
        <translation>Colour</translation>
    </message>
    <message>
        <source>Each condition: trials start at strobes equal to the value in every bit the mask does not ignore (decimal, or hexadecimal after 0x). Double-click a colour to change it.</source>
        <translation>Each condition: trials start at strobes equal to the value in every bit the mask does not ignore (decimal, or hexadecimal after 0x). Double-click a colour to change it.</translation>
    </message>
    <message>
        <source>追加(&amp;I)</source>
        <translation>Add (&amp;I)</translation>
    </message>
    <message>
        <source>削除(&amp;R)</source>
        <translation>&amp;Remove</translation>
    </message>
    <message>
        <source>値から作成(&amp;V)...</source>
        <translation>From &amp;values...</translation>
    </message>
    <message>
        <source>Lists the strobe values recorded so far with their counts; the values ticked become the conditions.</source>
        <translation>Lists the strobe values recorded so far with their counts; the values ticked become the conditions.</translation>
    </message>
    <message>
        <source>ビン幅(&amp;B) (ms)</source>
        <translation>&amp;Bin width (ms)</translation>
    </message>
    <message>
        <source>平滑化 σ(&amp;G) (ms)</source>
        <translation>Smoothin&amp;g sigma (ms)</translation>
    </message>
    <message>
        <source>トリガー前(&amp;P) (ms)</source>
        <translation>&amp;Pre (ms)</translation>
    </message>
    <message>
        <source>トリガー後(&amp;O) (ms)</source>
        <translation>P&amp;ost (ms)</translation>
    </message>
    <message>
        <source>ベースライン開始(&amp;S) (ms)</source>
        <translation>Baseline &amp;start (ms)</translation>
    </message>
    <message>
        <source>ベースライン終了(&amp;E) (ms)</source>
        <translation>Baseline &amp;end (ms)</translation>
    </message>
    <message>
        <source>z しきい値(&amp;Z)</source>
        <translation>&amp;z threshold</translation>
    </message>
    <message>
        <source>z 連続ビン数(&amp;N)</source>
        <translation>z bi&amp;ns in a row</translation>
    </message>
    <message>
        <source>最新 N 試行(&amp;L) (0 = 全試行)</source>
        <translation>&amp;Last N trials (0 = all)</translation>
    </message>
    <message>
        <source>ラスター行数(&amp;W)</source>
        <translation>Raster ro&amp;ws</translation>
    </message>
    <message>
        <source>固定スケール(&amp;F) (imp/s)</source>
        <translation>&amp;Fixed scale (imp/s)</translation>
    </message>
    <message>
        <source>開始 (ms)</source>
        <translation>From (ms)</translation>
    </message>
    <message>
        <source>終了 (ms)</source>
        <translation>To (ms)</translation>
    </message>
    <message>
        <source>必須ストローブ(&amp;Q): この範囲にあるときだけ数える</source>
        <translation>Re&amp;quired strobe: count a trial only with one in this span</translation>
    </message>
    <message>
        <source>除外ストローブ(&amp;X): この範囲にあれば数えない</source>
        <translation>E&amp;xcluded strobe: leave a trial out with one in this span</translation>
    </message>
    <message>
        <source>全解析ウィンドウに適用(&amp;a)</source>
        <translation>Apply to &amp;all analysis windows</translation>
    </message>
    <message>
        <source>Gives these settings to every analysis window; each window keeps its channel and unit.</source>
        <translation>Gives these settings to every analysis window; each window keeps its channel and unit.</translation>
    </message>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Value is not in the range %1 to %2.</source>
        <translation>Value is not in the range %1 to %2.</translation>
    </message>
    <message>
        <source>Condition %1: the value and the mask are numbers of 32 bits, decimal or 0x-hexadecimal.</source>
        <translation>Condition %1: the value and the mask are numbers of 32 bits, decimal or 0x-hexadecimal.</translation>
    </message>
    <message>
        <source>Give %1 to %2 conditions.</source>
        <translation>Give %1 to %2 conditions.</translation>
    </message>
    <message>
        <source>The value and the mask are numbers of 32 bits, decimal or 0x-hexadecimal.</source>
        <translation>The value and the mask are numbers of 32 bits, decimal or 0x-hexadecimal.</translation>
    </message>
    <message>
        <source>%1: %2.</source>
        <translation>%1: %2.</translation>
    </message>
    <message>
        <source>値から作成</source>
        <translation>From values</translation>
    </message>
    <message>
        <source>記録されたストローブ値 (条件にする値を選ぶ、最大 8)</source>
        <translation>Strobe values recorded (tick those that become conditions, at most 8)</translation>
    </message>
    <message>
        <source>回数</source>
        <translation>Count</translation>
    </message>
    <message>
        <source>応答開始(&amp;M) (ms)</source>
        <translation>Response fro&amp;m (ms)</translation>
    </message>
    <message>
        <source>応答終了(&amp;T) (ms)</source>
        <translation>Response &amp;to (ms)</translation>
    </message>
    <message>
        <source>有意水準 α(&amp;H)</source>
        <translation>Alp&amp;ha</translation>
    </message>
</context>
<context>
    <name>TAnalysisWindow</name>
    <message>
        <source>Response of the unit to each condition over every trial so far: the newest trials&apos; raster above, the smoothed rate with its SEM band below, the baseline span shaded, the trigger in red; the table gives each condition&apos;s trials, baseline, peak and latency. The right mouse button opens the window&apos;s menu.</source>
        <translation>Response of the unit to each condition over every trial so far: the newest trials&apos; raster above, the smoothed rate with its SEM band below, the baseline span shaded, the trigger in red; the table gives each condition&apos;s trials, baseline, peak and latency. The right mouse button opens the window&apos;s menu.</translation>
    </message>
    <message>
        <source>条件</source>
        <translation>Condition</translation>
    </message>
    <message>
        <source>試行</source>
        <translation>Trials</translation>
    </message>
    <message>
        <source>ベースライン (imp/s)</source>
        <translation>Baseline (imp/s)</translation>
    </message>
    <message>
        <source>ピーク (imp/s @ ms)</source>
        <translation>Peak (imp/s @ ms)</translation>
    </message>
    <message>
        <source>潜時 (ms)</source>
        <translation>Latency (ms)</translation>
    </message>
    <message>
        <source>応答</source>
        <translation>Responds</translation>
    </message>
    <message>
        <source>完了した試行はまだありません</source>
        <translation>No complete trial yet</translation>
    </message>
    <message>
        <source>開始–終了</source>
        <translation>Onset–offset</translation>
    </message>
    <message>
        <source>必要試行</source>
        <translation>Trials needed</translation>
    </message>
    <message>
        <source>あと約 %1 試行</source>
        <translation>≈ %1 more</translation>
    </message>
    <message>
        <source>集計中…</source>
        <translation>Counting…</translation>
    </message>
    <message>
        <source>p（随時）</source>
        <translation>p (live)</translation>
    </message>
    <message>
        <source>効果なし</source>
        <translation>no effect seen</translation>
    </message>
    <message>
        <source>ch%1 ユニット %2 の応答</source>
        <translation>ch%1 unit %2 responses</translation>
    </message>
    <message>
        <source>p（随時）: 何度見ても有効な検定。記録を終えた時の p (Wilcoxon):</source>
        <translation>p (live): valid however often you look. The finished recording&apos;s p (Wilcoxon):</translation>
    </message>
</context>
<context>
    <name>TCountQueue</name>
    <message>
        <source>集計中… %1% (Esc で中止)</source>
        <translation>Counting… %1% (Esc to cancel)</translation>
    </message>
</context>
<context>
    <name>TDisplayParamDialog</name>
    <message>
        <source>ビン幅(&amp;B) (ms)</source>
        <translation>&amp;Bin width (ms)</translation>
    </message>
    <message>
        <source>ﾋｽﾄｸﾞﾗﾑ・ﾋﾞﾝ(&amp;H)</source>
        <translation>&amp;Histogram bin</translation>
    </message>
    <message>
        <source>ｽｹｰﾙ(&amp;S) (imp/s)</source>
        <translation>&amp;Scale (imp/s)</translation>
    </message>
    <message>
        <source>イベント位置(&amp;C)</source>
        <translation>Trigger &amp;column</translation>
    </message>
    <message>
        <source>トリガーイベント(&amp;E)</source>
        <translation>Trigger &amp;event</translation>
    </message>
    <message>
        <source>ビットマスク(&amp;M)</source>
        <translation>Bit &amp;mask</translation>
    </message>
    <message>
        <source>ラスター幅(&amp;W)</source>
        <translation>Raster &amp;width</translation>
    </message>
    <message>
        <source>表示トライアル数(&amp;T)</source>
        <translation>&amp;Trials shown</translation>
    </message>
    <message>
        <source>赤</source>
        <translation>R</translation>
    </message>
    <message>
        <source>緑</source>
        <translation>G</translation>
    </message>
    <message>
        <source>青</source>
        <translation>B</translation>
    </message>
    <message>
        <source>Width of one raster bin in ms (1 to 50); one bin is one pixel column.</source>
        <translation>Width of one raster bin in ms (1 to 50); one bin is one pixel column.</translation>
    </message>
    <message>
        <source>Width of one histogram bar in ms (up to 100); rounded down to a multiple of the bin width.</source>
        <translation>Width of one histogram bar in ms (up to 100); rounded down to a multiple of the bin width.</translation>
    </message>
    <message>
        <source>Firing rate in impulses per second drawn at the full histogram height of 100 pixels.</source>
        <translation>Firing rate in impulses per second drawn at the full histogram height of 100 pixels.</translation>
    </message>
    <message>
        <source>Column of the trigger, in raster bins from the left edge.</source>
        <translation>Column of the trigger, in raster bins from the left edge.</translation>
    </message>
    <message>
        <source>Strobe value that starts a trial: decimal, or hexadecimal after 0x.</source>
        <translation>Strobe value that starts a trial: decimal, or hexadecimal after 0x.</translation>
    </message>
    <message>
        <source>Bits ignored when a strobe value is compared with the trigger event: decimal, or hexadecimal after 0x.</source>
        <translation>Bits ignored when a strobe value is compared with the trigger event: decimal, or hexadecimal after 0x.</translation>
    </message>
    <message>
        <source>Raster bins (pixel columns) of a trial.</source>
        <translation>Raster bins (pixel columns) of a trial.</translation>
    </message>
    <message>
        <source>Most trials drawn; the histogram averages over the trials drawn.</source>
        <translation>Most trials drawn; the histogram averages over the trials drawn.</translation>
    </message>
    <message>
        <source>Red part of the spike colour, 0 to 255.</source>
        <translation>Red part of the spike colour, 0 to 255.</translation>
    </message>
    <message>
        <source>Green part of the spike colour, 0 to 255.</source>
        <translation>Green part of the spike colour, 0 to 255.</translation>
    </message>
    <message>
        <source>Blue part of the spike colour, 0 to 255.</source>
        <translation>Blue part of the spike colour, 0 to 255.</translation>
    </message>
    <message>
        <source>表示設定</source>
        <translation>Display Parameters</translation>
    </message>
    <message>
        <source>色(&amp;L)</source>
        <translation>Co&amp;lour</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>全ユニットに適用(&amp;a)</source>
        <translation>&amp;Apply to all</translation>
    </message>
    <message>
        <source>Gives these settings to every viewer window; each window keeps its own colour.</source>
        <translation>Gives these settings to every viewer window; each window keeps its own colour.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>TFieldDialog</name>
    <message>
        <source>Value is not in the range %1 to %2.</source>
        <translation>Value is not in the range %1 to %2.</translation>
    </message>
</context>
<context>
    <name>TMainWindow</name>
    <message>
        <source>Plexon data file (*.plx)</source>
        <translation>Plexon data file (*.plx)</translation>
    </message>
</context>
<context>
    <name>TNumberDialog</name>
    <message>
        <source>O&amp;k</source>
        <translation>O&amp;k</translation>
    </message>
    <message>
        <source>全ウィンドウに適用(&amp;a)</source>
        <translation>&amp;Apply to all</translation>
    </message>
    <message>
        <source>Gives this number to every viewer window.</source>
        <translation>Gives this number to every viewer window.</translation>
    </message>
    <message>
        <source>Cance&amp;l</source>
        <translation>Cance&amp;l</translation>
    </message>
</context>
<context>
    <name>TNwbDialog</name>
    <message>
        <source>NWB に書き出す</source>
        <translation>Export to NWB</translation>
    </message>
    <message>
        <source>被験体 ID(&amp;I):</source>
        <translation>Subject &amp;ID:</translation>
    </message>
    <message>
        <source>種(&amp;P):</source>
        <translation>S&amp;pecies:</translation>
    </message>
    <message>
        <source>性別(&amp;X):</source>
        <translation>Se&amp;x:</translation>
    </message>
    <message>
        <source>年齢 (例 P90D)(&amp;A):</source>
        <translation>&amp;Age (e.g. P90D):</translation>
    </message>
    <message>
        <source>セッション ID(&amp;S):</source>
        <translation>&amp;Session ID:</translation>
    </message>
    <message>
        <source>セッションの説明(&amp;D):</source>
        <translation>Session &amp;description:</translation>
    </message>
    <message>
        <source>実験者 (; で区切る)(&amp;E):</source>
        <translation>&amp;Experimenters (separated by ;):</translation>
    </message>
    <message>
        <source>機関(&amp;N):</source>
        <translation>I&amp;nstitution:</translation>
    </message>
    <message>
        <source>研究室(&amp;L):</source>
        <translation>&amp;Lab:</translation>
    </message>
    <message>
        <source>時間帯 (例 +09:00、空欄はこの計算機)(&amp;Z):</source>
        <translation>Time &amp;zone (e.g. +09:00; empty: this computer&apos;s):</translation>
    </message>
</context>
<context>
    <name>TPictureWindow</name>
    <message>
        <source>画像の大きさ</source>
        <translation>Picture size</translation>
    </message>
    <message>
        <source>幅 (ピクセル)</source>
        <translation>Width (pixels)</translation>
    </message>
    <message>
        <source>高さ (ピクセル)</source>
        <translation>Height (pixels)</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>キャンセル</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>画像を保存</source>
        <translation>Save picture</translation>
    </message>
    <message>
        <source>画像 (*.png *.svg *.pdf)</source>
        <translation>Pictures (*.png *.svg *.pdf)</translation>
    </message>
    <message>
        <source>画像は png、svg、pdf のどれかで保存します: %1</source>
        <translation>A picture is saved as png, svg or pdf: %1</translation>
    </message>
    <message>
        <source>画像を書き込めません: %1</source>
        <translation>The picture could not be written: %1</translation>
    </message>
</context>
<context>
    <name>TPlxApp</name>
    <message>
        <source>&lt;h3&gt;Rasterscope&lt;/h3&gt;&lt;p&gt;Follows a PLX recording while it is being written. Every 2 seconds the new spikes and strobed events are read, and every window shows the raster of the newest trials, aligned on its trigger event, above the peri-event histogram in impulses per second.&lt;/p&gt;&lt;h4&gt;Main window&lt;/h4&gt;&lt;table&gt;</source>
        <translation>&lt;h3&gt;Rasterscope&lt;/h3&gt;&lt;p&gt;Follows a PLX recording while it is being written. Every 2 seconds the new spikes and strobed events are read, and every window shows the raster of the newest trials, aligned on its trigger event, above the peri-event histogram in impulses per second.&lt;/p&gt;&lt;h4&gt;Main window&lt;/h4&gt;&lt;table&gt;</translation>
    </message>
    <message>
        <source>&lt;/table&gt;&lt;h4&gt;Viewer window (right mouse button for its menu)&lt;/h4&gt;&lt;table&gt;</source>
        <translation>&lt;/table&gt;&lt;h4&gt;Viewer window (right mouse button for its menu)&lt;/h4&gt;&lt;table&gt;</translation>
    </message>
    <message>
        <source>&lt;/table&gt;&lt;p&gt;Channel, unit and display parameters can be applied to every window at once with the dialogs&apos; apply-to-all button. The workspace menu saves and restores the arrangement of the windows with their settings; it holds no data.&lt;/p&gt;&lt;p&gt;A trial is a strobed event (channel 257) whose value equals the trigger event in every bit the bit mask does not ignore.&lt;/p&gt;</source>
        <translation>&lt;/table&gt;&lt;p&gt;Channel, unit and display parameters can be applied to every window at once with the dialogs&apos; apply-to-all button. The workspace menu saves and restores the arrangement of the windows with their settings; it holds no data.&lt;/p&gt;&lt;p&gt;A trial is a strobed event (channel 257) whose value equals the trigger event in every bit the bit mask does not ignore.&lt;/p&gt;</translation>
    </message>
    <message>
        <source>Time of the newest record read from the data file.</source>
        <translation>Time of the newest record read from the data file.</translation>
    </message>
    <message>
        <source>The viewer windows. F4 opens a new one; the right mouse button in a window opens its menu.</source>
        <translation>The viewer windows. F4 opens a new one; the right mouse button in a window opens its menu.</translation>
    </message>
    <message>
        <source>ファイル(&amp;F)</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>ウィンドウ(&amp;W)</source>
        <translation>&amp;Window</translation>
    </message>
    <message>
        <source>作業状態(&amp;S)</source>
        <translation>Work&amp;space</translation>
    </message>
    <message>
        <source>ヘルプ(&amp;H)</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>Plexon data file (*.plx)</source>
        <translation>Plexon data file (*.plx)</translation>
    </message>
    <message>
        <source>印刷</source>
        <translation>Print</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Unable to print.</source>
        <translation>Unable to print.</translation>
    </message>
    <message>
        <source>本プログラムについて</source>
        <translation>About Rasterscope</translation>
    </message>
    <message>
        <source>&lt;b&gt;Rasterscope&lt;/b&gt;&lt;br&gt;Plexon MAPシステムで記録した活動電位の&lt;br&gt;ラスター及びヒストグラムのオンライン表示ツール&lt;br&gt;Version %1</source>
        <translation>&lt;b&gt;Rasterscope&lt;/b&gt;&lt;br&gt;Online raster and histogram display&lt;br&gt;of spikes recorded with the Plexon MAP system&lt;br&gt;Version %1</translation>
    </message>
    <message>
        <source>目次</source>
        <translation>Contents</translation>
    </message>
    <message>
        <source>Save workspace</source>
        <translation>Save workspace</translation>
    </message>
    <message>
        <source>Workspace (*.plxws)</source>
        <translation>Workspace (*.plxws)</translation>
    </message>
    <message>
        <source>Disk error</source>
        <translation>Disk error</translation>
    </message>
    <message>
        <source>Unable to write workspace file.</source>
        <translation>Unable to write workspace file.</translation>
    </message>
    <message>
        <source>Unable to open workspace file.</source>
        <translation>Unable to open workspace file.</translation>
    </message>
    <message>
        <source>Not enough memory to open file.</source>
        <translation>Not enough memory to open file.</translation>
    </message>
    <message>
        <source>数値を保存</source>
        <translation>Save the numbers</translation>
    </message>
    <message>
        <source>JSON (*.json);;CSV (*.csv)</source>
        <translation>JSON (*.json);;CSV (*.csv)</translation>
    </message>
    <message>
        <source>Unable to write %1.</source>
        <translation>Unable to write %1.</translation>
    </message>
    <message>
        <source>全ウィンドウの数値を保存</source>
        <translation>Save every window&apos;s numbers</translation>
    </message>
    <message>
        <source>The analysis windows of the workspace file could not be read: %1</source>
        <translation>The analysis windows of the workspace file could not be read: %1</translation>
    </message>
    <message>
        <source>&lt;/table&gt;&lt;h4&gt;Analysis window&lt;/h4&gt;&lt;table&gt;</source>
        <translation>&lt;/table&gt;&lt;h4&gt;Analysis window&lt;/h4&gt;&lt;table&gt;</translation>
    </message>
    <message>
        <source>&lt;/table&gt;&lt;h4&gt;Unit overview (Ctrl+U)&lt;/h4&gt;&lt;table&gt;&lt;tr&gt;&lt;td&gt;Enter&lt;/td&gt;&lt;td&gt;a viewer window for the current unit, triggered on its best condition (a double-click does the same)&lt;/td&gt;&lt;/tr&gt;&lt;tr&gt;&lt;td&gt;Tab&lt;/td&gt;&lt;td&gt;from the table to the buttons and filters&lt;/td&gt;&lt;/tr&gt;&lt;/table&gt;&lt;p&gt;Every unit with a spike so far, with its rate and its response to the overview&apos;s conditions (its own, or those of an analysis window); a column header sorts, the filters keep the responsive units or some channels, and the selected units open analysis windows side by side.&lt;/p&gt;&lt;table&gt;</source>
        <translation>&lt;/table&gt;&lt;h4&gt;Unit overview (Ctrl+U)&lt;/h4&gt;&lt;table&gt;&lt;tr&gt;&lt;td&gt;Enter&lt;/td&gt;&lt;td&gt;a viewer window for the current unit, triggered on its best condition (a double-click does the same)&lt;/td&gt;&lt;/tr&gt;&lt;tr&gt;&lt;td&gt;Tab&lt;/td&gt;&lt;td&gt;from the table to the buttons and filters&lt;/td&gt;&lt;/tr&gt;&lt;/table&gt;&lt;p&gt;Every unit with a spike so far, with its rate and its response to the overview&apos;s conditions (its own, or those of an analysis window); a column header sorts, the filters keep the responsive units or some channels, and the selected units open analysis windows side by side.&lt;/p&gt;&lt;table&gt;</translation>
    </message>
    <message>
        <source>Some windows of the workspace file have settings outside what the dialogs allow; they are shown as stored:
%1</source>
        <translation>Some windows of the workspace file have settings outside what the dialogs allow; they are shown as stored:
%1</translation>
    </message>
    <message>
        <source>Unable to open workspace file: %1 is not a regular file.</source>
        <translation>Unable to open workspace file: %1 is not a regular file.</translation>
    </message>
    <message>
        <source>An NWB file is being written: wait until it is, or press Esc.</source>
        <translation>An NWB file is being written: wait until it is, or press Esc.</translation>
    </message>
    <message>
        <source>No recording is open.</source>
        <translation>No recording is open.</translation>
    </message>
    <message>
        <source>NWB に書き出す</source>
        <translation>Export to NWB</translation>
    </message>
    <message>
        <source>NWB (*.nwb)</source>
        <translation>NWB (*.nwb)</translation>
    </message>
    <message>
        <source>%1 を待っています</source>
        <translation>waiting for %1</translation>
    </message>
    <message>
        <source>記録が止まっています</source>
        <translation>recording stopped</translation>
    </message>
    <message>
        <source>%1 は PLX の記録ではありません（A/D 周波数が 0 です）</source>
        <translation>%1: not a PLX recording (its A/D frequency is 0)</translation>
    </message>
    <message>
        <source>%1 は PLX の記録ではありません（マジックナンバーが違います）</source>
        <translation>%1: not a PLX recording (its magic number is not PLX&apos;s)</translation>
    </message>
    <message>
        <source>最近使ったファイル(&amp;R)</source>
        <translation>&amp;Recent files</translation>
    </message>
    <message>
        <source>%1 is no longer there; it is taken off the list.</source>
        <translation>%1 is no longer there; it is taken off the list.</translation>
    </message>
    <message>
        <source>Unable to write %1: %2</source>
        <translation>Unable to write %1: %2</translation>
    </message>
</context>
<context>
    <name>TPlxMDIClient</name>
    <message>
        <source>Window %1</source>
        <translation>Window %1</translation>
    </message>
    <message>
        <source>Catching up: %1% of the file read</source>
        <translation>Catching up: %1% of the file read</translation>
    </message>
</context>
<context>
    <name>TUnitOverviewDock</name>
    <message>
        <source>ユニット一覧</source>
        <translation>Unit overview</translation>
    </message>
    <message>
        <source>The conditions and settings of the table: its own, or those of an analysis window.</source>
        <translation>The conditions and settings of the table: its own, or those of an analysis window.</translation>
    </message>
    <message>
        <source>条件の設定元</source>
        <translation>Conditions from</translation>
    </message>
    <message>
        <source>条件...</source>
        <translation>Conditions...</translation>
    </message>
    <message>
        <source>Edits the table&apos;s own conditions and settings; the table follows them from then on.</source>
        <translation>Edits the table&apos;s own conditions and settings; the table follows them from then on.</translation>
    </message>
    <message>
        <source>応答ありのみ</source>
        <translation>Responsive only</translation>
    </message>
    <message>
        <source>Channels shown: numbers and ranges separated by commas or spaces, e.g. &quot;3&quot; or &quot;1-8,12&quot;; empty shows every channel.</source>
        <translation>Channels shown: numbers and ranges separated by commas or spaces, e.g. &quot;3&quot; or &quot;1-8,12&quot;; empty shows every channel.</translation>
    </message>
    <message>
        <source>チャンネル</source>
        <translation>Channel</translation>
    </message>
    <message>
        <source>Every unit with a spike so far. Double-click or Enter opens a viewer window for the unit; the selected units open analysis windows.</source>
        <translation>Every unit with a spike so far. Double-click or Enter opens a viewer window for the unit; the selected units open analysis windows.</translation>
    </message>
    <message>
        <source>ビューアウィンドウを開く</source>
        <translation>Open a viewer window</translation>
    </message>
    <message>
        <source>解析ウィンドウを開く</source>
        <translation>Open analysis windows</translation>
    </message>
    <message>
        <source>Opens an analysis window for each selected unit with the table&apos;s settings, then tiles the windows.</source>
        <translation>Opens an analysis window for each selected unit with the table&apos;s settings, then tiles the windows.</translation>
    </message>
    <message>
        <source>独自の条件</source>
        <translation>Its own conditions</translation>
    </message>
    <message>
        <source>有意のみ</source>
        <translation>Significant only</translation>
    </message>
    <message>
        <source>数値を保存(&amp;N)...</source>
        <translation>Save the &amp;numbers...</translation>
    </message>
    <message>
        <source>Only the units with a condition whose response test valid at every look stays significant over the whole table: its live q-value within alpha.</source>
        <translation>Only the units with a condition whose response test valid at every look stays significant over the whole table: its live q-value within alpha.</translation>
    </message>
</context>
<context>
    <name>TUnitOverviewModel</name>
    <message>
        <source>チャンネル</source>
        <translation>Channel</translation>
    </message>
    <message>
        <source>ユニット</source>
        <translation>Unit</translation>
    </message>
    <message>
        <source>スパイク数</source>
        <translation>Spikes</translation>
    </message>
    <message>
        <source>平均発火率 (Hz)</source>
        <translation>Mean rate (Hz)</translation>
    </message>
    <message>
        <source>条件</source>
        <translation>Condition</translation>
    </message>
    <message>
        <source>試行数</source>
        <translation>Trials</translation>
    </message>
    <message>
        <source>ベースライン (Hz)</source>
        <translation>Baseline (Hz)</translation>
    </message>
    <message>
        <source>ピーク (Hz)</source>
        <translation>Peak (Hz)</translation>
    </message>
    <message>
        <source>最大 z</source>
        <translation>Max z</translation>
    </message>
    <message>
        <source>応答</source>
        <translation>Responsive</translation>
    </message>
    <message>
        <source>チャンネル %1 ユニット %2</source>
        <translation>Channel %1 unit %2</translation>
    </message>
    <message>
        <source>%1: %2 試行, ベースライン %3 Hz, ピーク %4 Hz, 潜時 %5 ms, 最大 z %6%7</source>
        <translation>%1: %2 trials, baseline %3 Hz, peak %4 Hz, latency %5 ms, max z %6%7</translation>
    </message>
    <message>
        <source>, 応答あり</source>
        <translation>, responsive</translation>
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
        <source>, p %1, q %2%3</source>
        <translation>, p %1, q %2%3</translation>
    </message>
    <message>
        <source>, 有意</source>
        <translation>, significant</translation>
    </message>
    <message>
        <source>閾値潜時 (ms)</source>
        <translation>Threshold latency (ms)</translation>
    </message>
    <message>
        <source>応答開始 (ms)</source>
        <translation>Onset (ms)</translation>
    </message>
    <message>
        <source>q（随時）</source>
        <translation>q (live)</translation>
    </message>
    <message>
        <source>, 応答開始 %1 ms, p（随時）%2, q（随時）%3%4</source>
        <translation>, onset %1 ms, p (live) %2, q (live) %3%4</translation>
    </message>
    <message>
        <source>, 随時有意</source>
        <translation>, significant (live)</translation>
    </message>
</context>
<context>
    <name>TViewerWindow</name>
    <message>
        <source>Raster of the newest trials, aligned on the trigger (red marker), above the peri-event histogram in impulses per second. The right mouse button opens the window&apos;s menu.</source>
        <translation>Raster of the newest trials, aligned on the trigger (red marker), above the peri-event histogram in impulses per second. The right mouse button opens the window&apos;s menu.</translation>
    </message>
    <message>
        <source>Status Report</source>
        <translation>Status Report</translation>
    </message>
    <message>
        <source>Max. %1 trials, %2 trials drawn.</source>
        <translation>Max. %1 trials, %2 trials drawn.</translation>
    </message>
    <message>
        <source>Channel</source>
        <translation>Channel</translation>
    </message>
    <message>
        <source>Unit</source>
        <translation>Unit</translation>
    </message>
    <message>
        <source>ch %1 · ユニット %2</source>
        <translation>ch %1 · unit %2</translation>
    </message>
    <message>
        <source>トリガー %1</source>
        <translation>trigger %1</translation>
    </message>
</context>
</TS>
